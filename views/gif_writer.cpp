/*
 * Turns pictures of equal size into the bytes of a looping GIF and stores them. encodeGif checks
 * the frames and lets indexFrames reduce them to one shared palette and one index per pixel. It
 * then appends the header, colour table, loop extension and frames in file order to a single byte
 * vector. For each frame writeLzw turns the indices into codes of growing width, which CodeWriter
 * packs across byte borders into length-prefixed blocks. writeGifFile takes an empty result as a
 * failure, so unsuitable frames and a failed write end in the same message.
 */
#include "views/gif_writer.h"

#include <algorithm>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/format.h"

namespace zor {
namespace {

// Code 4095 is the last that 12 bits can hold, so writeLzw restarts its table once the next code
// would be 4096.
constexpr int maxCodeBits = 12;
constexpr int maxCodes = 1 << maxCodeBits;

// Low byte first, as GIF stores its numbers: 640 (0x0280) becomes 0x80, 0x02. Higher bits are
// dropped, so encodeGif refuses larger pictures and clamps the delay beforehand.
void put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The colours of the file and every frame's pixels as indices into them.
struct IndexedFrames {
  std::vector<QRgb> palette;
  std::vector<std::vector<std::uint8_t>> pixels;
};

// Rounds a channel to the nearest of six levels 51 apart: 76 gives 507 / 255 = 1 (51), 77 gives
// 512 / 255 = 2 (102).
int cubeLevel(int channel) { return (channel * 5 + 127) / 255; }

// Works in two passes: the first collects distinct colours in order of appearance until a 257th
// turns up, the second maps every pixel, by lookup or by cube arithmetic.
IndexedFrames indexFrames(const std::vector<QImage>& frames) {
  IndexedFrames indexed;
  std::vector<QImage> rgb;
  rgb.reserve(frames.size());
  // The 32-bit format is what allows the scan lines to be read as QRgb below.
  for (const QImage& frame : frames) rgb.push_back(frame.convertToFormat(QImage::Format_RGB32));
  std::unordered_map<QRgb, std::uint8_t> exact;
  bool fits = true;
  for (const QImage& frame : rgb) {
    // The break below leaves only the current line; testing fits here ends the remaining lines and
    // skips those of later frames.
    for (int y = 0; y < frame.height() && fits; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < frame.width(); ++x) {
        // The top byte is forced to opaque so that it cannot split one colour into two. The second
        // pass must do the same, or at() would miss the key.
        const QRgb colour = line[x] | 0xFF000000u;
        if (exact.count(colour) != 0) continue;
        // Tested after the lookup, so exactly 256 colours still fit and the indices stay within 0
        // to 255.
        if (exact.size() == 256) {
          fits = false;
          break;
        }
        exact.emplace(colour, static_cast<std::uint8_t>(indexed.palette.size()));
        indexed.palette.push_back(colour);
      }
    }
  }
  if (!fits) {
    // The nesting order has to match the index formula below, red counting slowest. (255, 128, 0)
    // has levels 5, 3, 0 and so index 180 + 18 + 0 = 198.
    indexed.palette.clear();
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) indexed.palette.push_back(qRgb(r * 51, g * 51, b * 51));
  }
  for (const QImage& frame : rgb) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height()));
    for (int y = 0; y < frame.height(); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < frame.width(); ++x) {
        const QRgb colour = line[x] | 0xFF000000u;
        pixels.push_back(fits ? exact.at(colour)
                              : static_cast<std::uint8_t>(36 * cubeLevel(qRed(colour)) +
                                                          6 * cubeLevel(qGreen(colour)) +
                                                          cubeLevel(qBlue(colour))));
      }
    }
    indexed.pixels.push_back(std::move(pixels));
  }
  return indexed;
}

// Codes packed least significant bit first into sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void write(int code, int bits) {
    // At most 7 bits wait from earlier codes, so a 12-bit code needs 19 of the 32. Codes 4 and 5
    // at 3 bits give 4 + (5 << 3) = 44.
    buffer_ |= static_cast<std::uint32_t>(code) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      pushByte(static_cast<std::uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  void finish() {
    if (filled_ > 0) pushByte(static_cast<std::uint8_t>(buffer_ & 0xFF));
    buffer_ = 0;
    filled_ = 0;
    flushBlock();
    out_.push_back(0);  // block terminator
  }

 private:
  void pushByte(std::uint8_t byte) {
    block_.push_back(byte);
    if (block_.size() == 255) flushBlock();
  }
  void flushBlock() {
    // A block of length 0 would read as the terminator; this occurs in finish() when the last byte
    // has just filled a block.
    if (block_.empty()) return;
    out_.push_back(static_cast<std::uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }

  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> block_;
  std::uint32_t buffer_ = 0;
  int filled_ = 0;
};

// The image data of one frame: the minimum code size, then the LZW codes.
void writeLzw(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& pixels,
              int colourBits) {
  // GIF allows no code size below 2, even for two colours. With 2, clear is 4, end is 5 and the
  // first new string gets 6.
  const int minimum = std::max(2, colourBits);
  const int clear = 1 << minimum, end = clear + 1;
  out.push_back(static_cast<std::uint8_t>(minimum));
  CodeWriter writer(out);
  // table[code·symbols + pixel]: the code of the string code + pixel, 0 when absent.
  const int symbols = 1 << minimum;
  std::vector<std::uint16_t> table(static_cast<size_t>(maxCodes) * static_cast<size_t>(symbols));
  int bits = minimum + 1;
  int next = end + 1;
  writer.write(clear, bits);
  if (pixels.empty()) {
    writer.write(end, bits);
    writer.finish();
    return;
  }
  int prefix = pixels.front();
  // prefix is the code of the longest known string ending before pixel i. It is written only when
  // adding the pixel gives an unknown string.
  for (size_t i = 1; i < pixels.size(); ++i) {
    const int pixel = pixels[i];
    std::uint16_t& entry = table[static_cast<size_t>(prefix) * static_cast<size_t>(symbols) +
                                 static_cast<size_t>(pixel)];
    if (entry != 0) {
      prefix = entry;
      continue;
    }
    writer.write(prefix, bits);
    entry = static_cast<std::uint16_t>(next);
    // Compared before next is raised: with 3-bit codes, entering string 8 makes the following
    // codes 4 bits wide, in step with the reader.
    if (next >= (1 << bits) && bits < maxCodeBits) ++bits;
    ++next;
    if (next == maxCodes) {
      // The clear code still goes out at the old width; only then do table and width start again.
      // The current pixel is kept as the new prefix.
      writer.write(clear, bits);
      std::fill(table.begin(), table.end(), 0);
      bits = minimum + 1;
      next = end + 1;
    }
    prefix = pixel;
  }
  writer.write(prefix, bits);
  // The reader adds a string for the last code too: it may have grown its code size.
  if (next >= (1 << bits) && bits < maxCodeBits) ++bits;
  writer.write(end, bits);
  writer.finish();
}

}  // namespace

std::vector<std::uint8_t> encodeGif(const std::vector<QImage>& frames, int delay) {
  // Only the first frame needs the null test, since a later null frame fails the size comparison.
  if (frames.empty() || frames.front().isNull()) return {};
  const QSize size = frames.front().size();
  if (size.width() > 0xFFFF || size.height() > 0xFFFF) return {};
  for (const QImage& frame : frames)
    if (frame.size() != size) return {};
  const IndexedFrames indexed = indexFrames(frames);
  // The smallest power of two that holds the palette: 5 colours need 3 bits, the cube's 216 need
  // 8. A single colour still gets 1 bit, a table of two.
  int colourBits = 1;
  while ((1 << colourBits) < static_cast<int>(indexed.palette.size())) ++colourBits;

  std::vector<std::uint8_t> out;
  for (char c : std::string("GIF89a")) out.push_back(static_cast<std::uint8_t>(c));
  put16(out, size.width());
  put16(out, size.height());
  // A global colour table of 2^colourBits entries, colour resolution 8 bits.
  out.push_back(static_cast<std::uint8_t>(0x80 | 0x70 | (colourBits - 1)));
  out.push_back(0);  // background colour
  out.push_back(0);  // pixel aspect ratio: none given
  // The table must be full length, so black fills the places past the palette; no pixel refers to
  // them.
  for (int i = 0; i < (1 << colourBits); ++i) {
    const QRgb colour = i < static_cast<int>(indexed.palette.size())
                            ? indexed.palette[static_cast<size_t>(i)]
                            : qRgb(0, 0, 0);
    out.push_back(static_cast<std::uint8_t>(qRed(colour)));
    out.push_back(static_cast<std::uint8_t>(qGreen(colour)));
    out.push_back(static_cast<std::uint8_t>(qBlue(colour)));
  }
  // Loop forever.
  const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                               'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  const int shown = std::clamp(delay, 2, 0xFFFF);
  for (const std::vector<std::uint8_t>& pixels : indexed.pixels) {
    // Graphic control: disposal "leave in place" (each frame covers the whole picture).
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
    put16(out, shown);
    out.insert(out.end(), {0x00, 0x00});
    // Image descriptor: the whole picture, no local colour table, not interlaced.
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, size.width());
    put16(out, size.height());
    out.push_back(0);
    writeLzw(out, pixels, colourBits);
  }
  out.push_back(0x3B);
  return out;
}

bool writeGifFile(const std::string& path, const std::vector<QImage>& frames, int delay,
                  int englishUi, std::string& message) {
  const std::vector<std::uint8_t> bytes = encodeGif(frames, delay);
  bool written = !bytes.empty();
  if (written) {
    AtomicFile file(path, true);
    // The chain stops at the first failure, so commit() is reached only after a complete write.
    written = file.isOpen() && file.write(bytes.data(), bytes.size()) && file.commit();
  }
  if (!written)
    message =
        formatText(englishUi != 0 ? "The animation cannot be written to %s." : "动画无法写入 %s。",
                   path.c_str());
  return written;
}

}  // namespace zor
