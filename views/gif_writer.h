#pragma once
// Animated GIF files (GIF89a) of a sequence of pictures of one size.
//
// One global colour table for all frames: the frames' own colours when they use at most 256
// of them together (pictures drawn without smoothing do), else the 6 × 6 × 6 colour cube, each
// pixel taken to its nearest cube colour. The file loops forever (the NETSCAPE2.0
// application extension); every frame replaces the whole picture and is shown for the same
// delay. The pixels are LZW-compressed with variable code sizes up to 12 bits, a clear code
// starting the table afresh when it is full.

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace zor {

// The bytes of the GIF of frames, each shown delay hundredths of a second (at least 2: the
// viewers of the field treat shorter delays as 10). Empty when there is no frame or a frame
// differs in size from the first.
std::vector<std::uint8_t> encodeGif(const std::vector<QImage>& frames, int delay);

// Writes them to path, replacing the file only when the whole file was written; false with
// message (naming the file, in the language of englishUi) when it cannot be written.
bool writeGifFile(const std::string& path, const std::vector<QImage>& frames, int delay,
                  int englishUi, std::string& message);

}  // namespace zor
