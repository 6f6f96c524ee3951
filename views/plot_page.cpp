#include "views/plot_page.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/test_identity.h"
#include "platform/format.h"

namespace zor {
namespace {

constexpr int screenFontPoints = 9;
constexpr int pictureFontPixels = 12;    // 9 points at the 96 dots per inch of a screen
constexpr double layoutLineHeight = 16;  // of the screen font, which the text offsets suit

QFont baseFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
  font.setWeight(QFont::Normal);
  return font;
}

QFont pageFont(const PlotPage& page) {
  QFont font = baseFont();
  // The black-and-white picture keeps only pure white: grey edges of smoothed glyphs would
  // turn every text into black blots.
  if (page.target == PlotTarget::picture && page.look.blackOnWhite)
    font.setStyleStrategy(QFont::NoAntialias);
  if (page.printing()) {
    font.setPixelSize(page.drawing.height() / 30 + 1);
  } else if (page.target == PlotTarget::picture) {
    font.setPixelSize(pictureFontPixels);
  } else {
    font.setPointSize(screenFontPoints);
  }
  return font;
}

// The isotropic mapping of the printed page: the window's extent scaled by the smaller of
// the viewport's two ratios, at the viewport's origin.
void mapPrintedPage(QPainter& painter, const Edges& drawing, int deviceHeight) {
  const int e = 4 * deviceHeight / 5;
  const double scale = std::min(static_cast<double>(2 * e / 3) / drawing.width(),
                                static_cast<double>(e / 2) / drawing.height());
  painter.translate(e / 10, e / 20);
  painter.scale(scale, scale);
}

std::string localTimeText(const char* format, const std::tm& time) {
  char text[128];
  const size_t length = std::strftime(text, sizeof text, format, &time);
  return std::string(text, length);
}

// An icon on the page: in black and white on a page drawn so, its light parts white and its
// dark parts black, as the 1-bit picture keeps them.
void drawIconImage(QPainter& painter, const PlotPage& page, int x, int y, const QImage& icon) {
  if (icon.isNull()) return;
  if (!page.look.blackOnWhite) {
    painter.drawImage(QPoint(x, y), icon);
    return;
  }
  QImage flat(icon.size(), QImage::Format_RGB32);
  flat.setDevicePixelRatio(icon.devicePixelRatio());
  flat.fill(Qt::white);
  QPainter onWhite(&flat);
  onWhite.drawImage(0, 0, icon);
  onWhite.end();
  painter.drawImage(QPoint(x, y), flat.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
}

}  // namespace

Edges plotRectOf(const Edges& drawing) {
  return {drawing.left + 20, drawing.top + 20, drawing.right - 120, drawing.bottom - 20};
}

Edges screenPlotRect(int width, int height) { return plotRectOf({0, 0, width, height}); }

QColor hostColor(std::uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

PlotLook lookOf(const HostColors& hostColors, bool blackOnWhite) {
  PlotLook look;
  const bool none = std::all_of(hostColors.begin(), hostColors.end(),
                                [](std::uint32_t color) { return color == 0; });
  look.colors = none ? defaultHostColors : hostColors;
  look.blackOnWhite = blackOnWhite;
  return look;
}

QColor PlotPage::color(int role) const {
  if (look.blackOnWhite) return inverted ? QColor(Qt::white) : QColor(Qt::black);
  return hostColor(look.colors[static_cast<size_t>(role)]);
}

int PlotPage::rows(int offset) const { return static_cast<int>(std::lround(offset * textScale)); }

int PlotPage::column(int offset) const {
  return static_cast<int>(std::lround(offset * columnScale));
}

void fitTextColumn(PlotPage& page, const QPainter& painter, int lastOffset) {
  page.columnScale = page.textScale;
  if (lastOffset <= 0) return;
  // The last line ends at the axis labels' top, one unit below the plot.
  const int room = page.plot.height() + 1 - painter.fontMetrics().height();
  page.columnScale = std::clamp(static_cast<double>(room) / lastOffset, 0.0, page.textScale);
}

int columnPaneHeight(int lastOffset, int lineSpacing) {
  const Edges plot = screenPlotRect(0, 0);
  // The plot's margins above and below, the column and its last line.
  return plot.top - plot.bottom + lastOffset + lineSpacing - 1;
}

QFont screenPageFont() {
  QFont font = baseFont();
  font.setPointSize(screenFontPoints);
  return font;
}

QColor PlotPage::plotFill() const {
  if (look.blackOnWhite) return inverted ? QColor(Qt::black) : QColor(Qt::white);
  return hostColor(look.colors[1]);
}

PlotPage preparePlotPage(QPainter& painter, const Edges& client, PlotTarget target,
                         const PlotLook& look, int deviceHeight) {
  PlotPage page;
  page.target = target;
  page.look = look;
  page.drawing = target == PlotTarget::screen ? client : Edges{0, 0, pageWidth, pageHeight};
  page.plot = plotRectOf(page.drawing);
  if (page.printing()) mapPrintedPage(painter, page.drawing, deviceHeight);
  painter.setFont(pageFont(page));
  painter.setBackgroundMode(Qt::TransparentMode);
  if (page.printing())
    page.textScale = std::max(1.0, painter.fontMetrics().height() / layoutLineHeight);
  page.columnScale = page.textScale;
  const Edges& d = page.drawing;
  if (page.paged()) {
    // The footer rows below the page are part of the picture.
    painter.fillRect(d.left, d.top, d.width(), 2 * d.bottom - 2 * d.top,
                     look.blackOnWhite ? QColor(Qt::white) : hostColor(look.colors[0]));
  } else {
    painter.fillRect(d.left, d.top, d.width(), d.height(), hostColor(look.colors[0]));
  }
  return page;
}

void drawTextAt(QPainter& painter, const PlotPage& page, int x, int y, const QString& text) {
  painter.setPen(page.color(4));
  painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

void drawTextRightAligned(QPainter& painter, const PlotPage& page, int x, int y,
                          const QString& text) {
  drawTextAt(painter, page, x - textWidth(painter, text), y, text);
}

int textWidth(const QPainter& painter, const QString& text) {
  return painter.fontMetrics().horizontalAdvance(text);
}

void drawTitleAfter(QPainter& painter, const PlotPage& page, int x, const QString& title) {
  const Edges& p = page.plot;
  const int y = p.top - page.rows(18);
  const int room = p.right - x - textWidth(painter, QStringLiteral("    "));
  if (textWidth(painter, title) <= room) {
    drawTextRightAligned(painter, page, p.right, y, title);
  } else if (page.printing()) {
    drawTextRightAligned(painter, page, p.right, y - painter.fontMetrics().lineSpacing(), title);
  } else if (const QString shown = painter.fontMetrics().elidedText(title, Qt::ElideRight, room);
             !shown.isEmpty()) {
    drawTextRightAligned(painter, page, p.right, y, shown);
  }
}

QString uiText(const TestIdentity& test, const char* english, const char* chinese) {
  return QString::fromUtf8(test.text(english, chinese));
}

std::string footerDateLine(int englishUi, std::time_t now) {
  std::tm local{};
  std::string date, time;
  if (localtime_r(&now, &local) != nullptr) {
    date = formatText("%s-%s-%s", localTimeText("%Y", local).c_str(),
                      localTimeText("%m", local).c_str(), localTimeText("%d", local).c_str());
    time = localTimeText("%X", local);
  }
  return englishUi != 0 ? "Date: " + date + "      Time: " + time
                        : "日期：" + date + "      时间：" + time;
}

void drawIcon(QPainter& painter, const PlotPage& page, int x, int y) {
  drawIconImage(painter, page, x, y, page.look.icon);
}

void drawFooterIcon(QPainter& painter, const PlotPage& page, int x, int y) {
  drawIconImage(painter, page, x, y, page.look.footerIcon);
}


void drawScreenIcon(QPainter& painter, const PlotPage& page, int columnEnd) {
  const Edges& p = page.plot;
  const int y = p.bottom - 12;
  if (p.top + page.column(columnEnd) + painter.fontMetrics().height() <= y)
    drawIcon(painter, page, p.right + 80, y);
}

}  // namespace zor
