#pragma once
// The page every drawing pane draws on: the screen (the pane's client rectangle), a printed
// page or a picture file (both a fixed 1280 × 800 drawing rectangle; a picture has 100 more
// rows below it for the footer). The page set-up chooses the colours, the font and the plot
// rectangle; the helpers place texts by their top-left corner, as the layout is given.
//
// Coordinates are the page's logical units. Rectangles are kept as edges with exclusive
// right and bottom edges, as the layout computes with them.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

class QPainter;

namespace zor {

struct TestIdentity;

enum class PlotTarget { screen, printer, picture };

inline constexpr int pageWidth = 1280;
inline constexpr int pageHeight = 800;
inline constexpr int pictureHeight = 900;  // the page and the footer rows of a picture file

struct Edges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The plot rectangle of a drawing rectangle: 20 units in from the left, the top and the
// bottom, 120 from the right, where the header and the readouts stand.
Edges plotRectOf(const Edges& drawing);
// The plot rectangle of a pane of the given size on the screen.
Edges screenPlotRect(int width, int height);

// The colour roles of the host's nine colours (0x00BBGGRR); what each pane uses them for is
// its own. A host that gives no colours at all (every one 0) gets the module's defaults.
using HostColors = std::array<std::uint32_t, 9>;
inline constexpr HostColors defaultHostColors = {0x00F0F0F0, 0x00FFFFFF, 0x00A00000,
                                                 0x00808080, 0x00000000, 0x000000D0,
                                                 0x00008000, 0x00808000, 0x00800080};
QColor hostColor(std::uint32_t colorRef);

// How a page is drawn: the colours, whether in black on white (printing and the picture
// file do), the host's icon beside the plot and the icon of a compare page's footer (either
// may be null: then none is drawn).
struct PlotLook {
  HostColors colors = defaultHostColors;
  bool blackOnWhite = false;
  QImage icon;
  QImage footerIcon;
};
PlotLook lookOf(const HostColors& hostColors, bool blackOnWhite);

struct PlotPage {
  PlotTarget target = PlotTarget::screen;
  Edges drawing;
  Edges plot;
  PlotLook look;
  // Drawing again in white over black, where a printer cannot invert a black-on-white page.
  bool inverted = false;
  // The texts' offsets from the plot's edges are laid out for a screen font; the larger font
  // of a printed page spreads them by this factor so that its lines do not overlap.
  double textScale = 1;
  // The spread of the column of texts right of the plot: textScale, or less on a pane too
  // short for the column (fitTextColumn).
  double columnScale = 1;

  bool printing() const { return target == PlotTarget::printer; }
  // A printed page or a picture file: the fixed layout with the footer.
  bool paged() const { return target != PlotTarget::screen; }
  // Colour role i, or black when the page is drawn black on white.
  QColor color(int role) const;
  // The fill of the plot rectangle (role 1, or white).
  QColor plotFill() const;
  // A text offset of the layout, in the page's units.
  int rows(int offset) const;
  // An offset from the plot's top of the column of texts right of the plot.
  int column(int offset) const;
};

// Spreads the column of texts right of the plot, whose last line stands lastOffset below the
// plot's top, over the plot's height at most, so that it ends above the axis labels below
// the plot. On a pane of at least columnPaneHeight it keeps the layout's offsets.
void fitTextColumn(PlotPage& page, const QPainter& painter, int lastOffset);
// The least pane height on which that column keeps its offsets, for a font's line spacing.
int columnPaneHeight(int lastOffset, int lineSpacing);
// The font of the panes on the screen.
QFont screenPageFont();

// The common page set-up: with a printer the 1280 × 800 page is mapped isotropically into
// the printable area (deviceHeight is its height in device pixels, e = ⌊4·height/5⌋:
// viewport (⌊2e/3⌋, ⌊e/2⌋) at (⌊e/10⌋, ⌊e/20⌋)); the font is Tahoma of 9 points (12 pixels
// in a picture file, ⌊800/30⌋ + 1 units on a printed page); the background is filled with
// role 0 on the screen and with white on a printed page or a picture file.
PlotPage preparePlotPage(QPainter& painter, const Edges& client, PlotTarget target,
                         const PlotLook& look, int deviceHeight = 0);

// Texts placed by the top-left corner of their first line, in the page's text colour.
void drawTextAt(QPainter& painter, const PlotPage& page, int x, int y, const QString& text);
// The same, ending at x.
void drawTextRightAligned(QPainter& painter, const PlotPage& page, int x, int y,
                          const QString& text);
int textWidth(const QPainter& painter, const QString& text);
// A page's title on the line above the plot, right-aligned to the plot's right edge, after
// the text that ends at x there: on a printed page one line higher when the line is too
// full, elsewhere shortened to the room left.
void drawTitleAfter(QPainter& painter, const PlotPage& page, int x, const QString& title);
// A text of the system, in the language of the test.
QString uiText(const TestIdentity& test, const char* english, const char* chinese);

// "Date: 2026-12-18      Time: 13:35:59" / "日期：…      时间：…" of the local time at now;
// a piece that cannot be formatted is empty.
std::string footerDateLine(int englishUi, std::time_t now);
// The host's icon with its top-left corner at (x, y), when the look has one.
void drawIcon(QPainter& painter, const PlotPage& page, int x, int y);
// The footer's icon of a compare page there.
void drawFooterIcon(QPainter& painter, const PlotPage& page, int x, int y);
// The icon of a pane on the screen at (R + 80, B − 12), where the column of texts right of
// the plot, ending columnEnd below its top, leaves room for it.
void drawScreenIcon(QPainter& painter, const PlotPage& page, int columnEnd);

}  // namespace zor
