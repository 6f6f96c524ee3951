#pragma once
// Pictures of the drawing panes: the page drawn into an image, its packed device-independent
// bitmap, and the black-and-white BMP file the panes save.
//
// Packed bitmap: a 40-byte BITMAPINFOHEADER (little-endian), a colour table of 2^bits
// entries (blue, green, red, 0) for 1 … 8 bits per pixel, then the pixel rows bottom row
// first, each padded to a multiple of 4 bytes.
//
// Monochrome BMP: the 14-byte file header ("BM", file size, 0, 0, pixel offset 62), a
// 40-byte header of a 1-bit bitmap of the source's width and height (resolutions copied),
// the colours black and white, then one bit per pixel, most significant bit leftmost, rows
// bottom-up and padded to 4 bytes. A pixel is white only when its colour is pure white:
// red, green and blue 255 (in the colour table for 4 and 8 bits, all 15 colour bits of a
// 5-5-5 pixel, the three colour bytes of a 24- or 32-bit pixel). A source of any other bit
// count is written as it is behind the 14-byte file header.

#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "views/plot_page.h"

class QPainter;

namespace zor {

inline constexpr int uncompressedBitmap = 0;
inline constexpr int packedHeaderSize = 40;
inline constexpr int fileHeaderSize = 14;

// The packed bitmap of an image: 32 bits for RGB32 and ARGB32 images, 24 for BGR888 and
// RGB888, 16 for RGB555, 8 for Indexed8 (with its colour table), 1 for Mono; other formats
// are converted to 32 bits first. Only uncompressed bitmaps are made: another compression,
// or a null image, gives nothing.
std::optional<std::vector<std::uint8_t>> bitmapToPackedDib(const QImage& bitmap,
                                                           int compression = uncompressedBitmap);

// The bytes of the monochrome BMP file of a packed bitmap; empty when the block is not a
// whole uncompressed bitmap.
std::vector<std::uint8_t> monochromeBmp(std::span<const std::uint8_t> packedDib);
// Writes them to path (replacing the file only when the whole file was written).
bool writeMonochromeBmp(const std::string& path, std::span<const std::uint8_t> packedDib);

// Draws one page of a view onto painter: the client rectangle, where, in which look, and
// the printable height of a printer.
using PageDrawing = std::function<void(QPainter& painter, const Edges& client, PlotTarget target,
                                       const PlotLook& look, int deviceHeight)>;

// The page as a picture file shows it: 1280 × 900, black on white or in the look's colours.
QImage renderPicture(const PageDrawing& draw, const PlotLook& look, bool blackOnWhite);
// The page as the screen shows it, at size.
QImage renderScreenPicture(const PageDrawing& draw, const PlotLook& look, QSize size);

// Writes the picture as a monochrome BMP; false with message (naming the file) when it
// cannot be written.
bool savePictureFile(const std::string& path, const QImage& picture, int englishUi,
                     std::string& message);

// Writes the picture as a PNG file; false with message when it cannot be written.
bool savePngFile(const std::string& path, const QImage& picture, int englishUi,
                 std::string& message);

// The formats of a picture file: the 1-bit bitmap, or a PNG in the window's colours.
enum class PictureFormat { bmp, png };
struct PicturePath {
  std::string path;
  PictureFormat format = PictureFormat::bmp;
};
// The file of the path the user chose in the file dialog: ".png" and ".bmp" (in any case)
// name their format; any other name, with or without an extension, gets ".bmp" added.
PicturePath picturePathOf(const std::string& chosen);

// The default picture names of the panes, after testPath.
enum class PictureKind { optimization, compare, stabilization };
std::string defaultPictureName(const std::string& testPath, PictureKind kind, int englishUi);

}  // namespace zor
