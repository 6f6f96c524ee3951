#pragma once
// printf-style formatting into std::string. Every formatted text of the system goes through
// formatText; outside text is passed as an argument ("%s"), never as the format itself.

#include <cstdarg>
#include <string>
#include <vector>

namespace zor {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, std::va_list args);

// The items of a comma-separated list as they stand (no trimming): "a,,b" gives "a", "", "b";
// an empty text gives one empty item.
std::vector<std::string> splitAtCommas(const std::string& text);

// The text as valid UTF-8: its UTF-8 sequences as they are, every other byte taken as a
// Latin-1 character (how a file name or text of another encoding most often reads), so that
// output that must be UTF-8 (JSON) can hold any name or message.
std::string utf8Text(const std::string& text);

}  // namespace zor
