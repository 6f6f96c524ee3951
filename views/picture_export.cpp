#include "views/picture_export.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/atomic_file.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr std::uint16_t bitmapFileType = 19778;  // "BM"
constexpr int monochromeHeaderSize = fileHeaderSize + packedHeaderSize + 2 * 4;

void put16(std::vector<std::uint8_t>& out, size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t value) {
  put16(out, at, value & 0xFFFF);
  put16(out, at + 2, value >> 16);
}

std::uint32_t get16(std::span<const std::uint8_t> in, size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8;
}

std::uint32_t get32(std::span<const std::uint8_t> in, size_t at) {
  return get16(in, at) | get16(in, at + 2) << 16;
}

size_t rowBytes(long long width, int bits) {
  return static_cast<size_t>(((width * bits + 31) & ~31LL) / 8);
}

int colourTableEntries(int bits) { return bits >= 1 && bits <= 8 ? 1 << bits : 0; }

// The image in a format whose pixel bytes are those of a bitmap, with its bit count.
std::pair<QImage, int> bitmapForm(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      return {image, 32};
    case QImage::Format_BGR888:
      return {image, 24};
    case QImage::Format_RGB888:
      return {image.convertToFormat(QImage::Format_BGR888), 24};
    case QImage::Format_RGB555:
      return {image, 16};
    case QImage::Format_Indexed8:
      return {image, 8};
    case QImage::Format_Mono:
      return {image, 1};
    default:
      return {image.convertToFormat(QImage::Format_RGB32), 32};
  }
}

struct PackedBitmap {
  long long width = 0, height = 0;
  int bits = 0;
  size_t tableOffset = packedHeaderSize;
  size_t pixelOffset = 0;
  size_t stride = 0;
};

std::optional<PackedBitmap> parse(std::span<const std::uint8_t> dib) {
  if (dib.size() < packedHeaderSize || get32(dib, 0) != packedHeaderSize) return std::nullopt;
  PackedBitmap b;
  b.width = static_cast<std::int32_t>(get32(dib, 4));
  b.height = static_cast<std::int32_t>(get32(dib, 8));
  b.bits = static_cast<int>(get16(dib, 14));
  if (b.width <= 0 || b.height <= 0 || get32(dib, 16) != uncompressedBitmap) return std::nullopt;
  b.pixelOffset = packedHeaderSize + 4 * static_cast<size_t>(colourTableEntries(b.bits));
  b.stride = rowBytes(b.width, b.bits);
  // Compared by division: the header's sizes may be anything.
  if (dib.size() < b.pixelOffset ||
      (b.stride > 0 && static_cast<size_t>(b.height) > (dib.size() - b.pixelOffset) / b.stride))
    return std::nullopt;
  return b;
}

// Whether pixel x of a source row is pure white.
bool pureWhite(std::span<const std::uint8_t> dib, const PackedBitmap& b, const std::uint8_t* row,
               long long x) {
  auto tableWhite = [&](unsigned index) {
    const size_t entry = b.tableOffset + 4 * static_cast<size_t>(index);
    return dib[entry] == 255 && dib[entry + 1] == 255 && dib[entry + 2] == 255;
  };
  switch (b.bits) {
    case 4:
      return tableWhite(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8:
      return tableWhite(row[x]);
    case 16:
      return ((row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF) == 0x7FFF;
    case 24:
      return row[3 * x] == 255 && row[3 * x + 1] == 255 && row[3 * x + 2] == 255;
    default:
      return row[4 * x] == 255 && row[4 * x + 1] == 255 && row[4 * x + 2] == 255;
  }
}

std::vector<std::uint8_t> monochromeOf(std::span<const std::uint8_t> dib, const PackedBitmap& b) {
  const size_t outStride = rowBytes(b.width, 1);
  const size_t imageSize = outStride * static_cast<size_t>(b.height);
  std::vector<std::uint8_t> out(monochromeHeaderSize + imageSize, 0);
  put16(out, 0, bitmapFileType);
  put32(out, 2, static_cast<std::uint32_t>(out.size()));
  put32(out, 10, monochromeHeaderSize);
  put32(out, 14, packedHeaderSize);
  put32(out, 18, static_cast<std::uint32_t>(b.width));
  put32(out, 22, static_cast<std::uint32_t>(b.height));
  put16(out, 26, 1);
  put16(out, 28, 1);
  put32(out, 34, static_cast<std::uint32_t>(imageSize));
  put32(out, 38, get32(dib, 24));
  put32(out, 42, get32(dib, 28));
  for (size_t c = 58; c < 61; ++c) out[c] = 255;  // colour 1 white; colour 0 stays black
  for (long long y = 0; y < b.height; ++y) {
    const std::uint8_t* row = dib.data() + b.pixelOffset + b.stride * static_cast<size_t>(y);
    std::uint8_t* target = out.data() + monochromeHeaderSize + outStride * static_cast<size_t>(y);
    for (long long x = 0; x < b.width; ++x)
      if (pureWhite(dib, b, row, x)) target[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  return out;
}

// Any other bit count: the block as it is behind a file header.
std::vector<std::uint8_t> unconvertedOf(std::span<const std::uint8_t> dib, const PackedBitmap& b) {
  std::vector<std::uint8_t> out(fileHeaderSize + dib.size(), 0);
  put16(out, 0, bitmapFileType);
  put32(out, 2, static_cast<std::uint32_t>(out.size()));
  put32(out, 10, static_cast<std::uint32_t>(b.pixelOffset + fileHeaderSize));
  std::memcpy(out.data() + fileHeaderSize, dib.data(), dib.size());
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> bitmapToPackedDib(const QImage& bitmap, int compression) {
  if (bitmap.isNull() || compression != uncompressedBitmap) return std::nullopt;
  const auto [image, bits] = bitmapForm(bitmap);
  if (image.isNull()) return std::nullopt;
  const long long width = image.width(), height = image.height();
  const size_t stride = rowBytes(width, bits);
  const int entries = colourTableEntries(bits);
  const size_t pixelOffset = packedHeaderSize + 4 * static_cast<size_t>(entries);
  std::vector<std::uint8_t> dib;
  try {
    dib.assign(pixelOffset + stride * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  put32(dib, 0, packedHeaderSize);
  put32(dib, 4, static_cast<std::uint32_t>(width));
  put32(dib, 8, static_cast<std::uint32_t>(height));
  put16(dib, 12, 1);
  put16(dib, 14, static_cast<std::uint32_t>(bits));
  put32(dib, 16, static_cast<std::uint32_t>(compression));
  put32(dib, 20, static_cast<std::uint32_t>(stride * static_cast<size_t>(height)));
  const QList<QRgb> table = image.colorTable();
  for (int i = 0; i < entries && i < table.size(); ++i) {
    const size_t at = packedHeaderSize + 4 * static_cast<size_t>(i);
    dib[at] = static_cast<std::uint8_t>(qBlue(table[i]));
    dib[at + 1] = static_cast<std::uint8_t>(qGreen(table[i]));
    dib[at + 2] = static_cast<std::uint8_t>(qRed(table[i]));
  }
  const size_t copied = std::min(stride, static_cast<size_t>(image.bytesPerLine()));
  for (long long y = 0; y < height; ++y)
    std::memcpy(dib.data() + pixelOffset + stride * static_cast<size_t>(y),
                image.constScanLine(static_cast<int>(height - 1 - y)), copied);
  return dib;
}

std::vector<std::uint8_t> monochromeBmp(std::span<const std::uint8_t> packedDib) {
  const std::optional<PackedBitmap> bitmap = parse(packedDib);
  if (!bitmap) return {};
  try {
    switch (bitmap->bits) {
      case 4:
      case 8:
      case 16:
      case 24:
      case 32:
        return monochromeOf(packedDib, *bitmap);
      default:
        return unconvertedOf(packedDib, *bitmap);
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool writeMonochromeBmp(const std::string& path, std::span<const std::uint8_t> packedDib) {
  const std::vector<std::uint8_t> bytes = monochromeBmp(packedDib);
  if (bytes.empty()) return false;
  AtomicFile file(path, true);
  if (!file.isOpen()) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  return file.commit();
}

QImage renderPicture(const PageDrawing& draw, const PlotLook& look, bool blackOnWhite) {
  QImage picture(pageWidth, pictureHeight, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  PlotLook pictureLook = look;
  pictureLook.blackOnWhite = blackOnWhite;
  draw(painter, {0, 0, pageWidth, pictureHeight}, PlotTarget::picture, pictureLook, 0);
  return picture;
}

QImage renderScreenPicture(const PageDrawing& draw, const PlotLook& look, QSize size) {
  QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  picture.fill(hostColor(look.colors[0]));
  QPainter painter(&picture);
  draw(painter, {0, 0, size.width(), size.height()}, PlotTarget::screen, look, 0);
  return picture;
}

bool savePictureFile(const std::string& path, const QImage& picture, int englishUi,
                     std::string& message) {
  const std::optional<std::vector<std::uint8_t>> dib = bitmapToPackedDib(picture);
  if (dib && writeMonochromeBmp(path, *dib)) return true;
  message = formatText(
      englishUi != 0 ? "The picture cannot be written to %s." : "图片无法写入 %s。", path.c_str());
  return false;
}

bool savePngFile(const std::string& path, const QImage& picture, int englishUi,
                 std::string& message) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  bool written = buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG");
  if (written) {
    AtomicFile file(path, true);
    written = file.isOpen() && file.write(bytes.constData(), static_cast<size_t>(bytes.size())) &&
              file.commit();
  }
  if (!written)
    message = formatText(
        englishUi != 0 ? "The picture cannot be written to %s." : "图片无法写入 %s。", path.c_str());
  return written;
}

PicturePath picturePathOf(const std::string& chosen) {
  const std::filesystem::path path(chosen);
  const std::string name = path.filename().string();
  if (name.empty()) return {chosen, PictureFormat::bmp};
  if (name.back() == '.') return {chosen + "bmp", PictureFormat::bmp};
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return {chosen, PictureFormat::png};
  if (extension == ".bmp") return {chosen, PictureFormat::bmp};
  // No extension, or one that names neither format: the bitmap's is added, so that the
  // name says what the file holds and no file of another kind is replaced.
  return {chosen + ".bmp", PictureFormat::bmp};
}

std::string defaultPictureName(const std::string& testPath, PictureKind kind, int englishUi) {
  const bool english = englishUi != 0;
  switch (kind) {
    case PictureKind::optimization:
      return testPath + (english ? "Optimization.bmp" : "优化及自动化分析.bmp");
    case PictureKind::compare:
      return testPath + (english ? "Compare.bmp" : "比较.bmp");
    default:
      return testPath + (english ? "Stabilization.bmp" : "稳定图.bmp");
  }
}

}  // namespace zor
