#include "views/plot_axes.h"

#include <QPainter>
#include <cmath>

#include "platform/format.h"
#include "views/plot_drawing.h"

namespace zor {
namespace {

constexpr int majorTickLimit = 12;
constexpr int minorTickLimit = 22;

// Multiplication and division by 10^exponent with an exact power, so that whole scaled
// values give whole frequencies.
double scaled(double value, int exponent) {
  const double power = std::pow(10.0, std::abs(exponent));
  return exponent >= 0 ? value * power : value / power;
}

double unscaled(double value, int exponent) {
  const double power = std::pow(10.0, std::abs(exponent));
  return exponent >= 0 ? value / power : value * power;
}

int majorStepOf(double scaledRange) {
  if (scaledRange >= 50) return 10;
  if (scaledRange >= 22) return 5;
  if (scaledRange >= 11) return 2;
  return 1;
}

// The scaled tick values of one step: from the first multiple at or above s·fmin (the base
// kept in single precision) to s·fmax, at most limit of them.
template <typename Visit>
void forEachTick(double fmin, double fmax, int exponent, int step, int limit, Visit visit) {
  const float base = static_cast<float>(std::floor(scaled(fmin, exponent) / step) * step);
  const double scaledMax = scaled(fmax, exponent);
  for (int i = 0; i < limit; ++i) {
    float v = base + static_cast<float>(i * step);
    if (i == 0 && unscaled(v, exponent) < fmin) {
      i = 1;
      v = base + static_cast<float>(step);
    }
    if (v > scaledMax) break;
    visit(static_cast<double>(v));
  }
}

}  // namespace

std::string frequencyLabel(double t, double stepHz) {
  if (stepHz < 0.001) return formatText("%.3e", t);
  if (t >= 1000) {
    const long long whole = static_cast<long long>(t);
    return whole % 1000 != 0 ? formatText("%lld", whole) : formatText("%lldk", whole / 1000);
  }
  if (t >= 1 || t == 0)
    return t == std::floor(t) ? formatText("%d", static_cast<int>(t)) : formatText("%.2f", t);
  if (t >= 0.1) return formatText("%.2f", t);
  if (t >= 0.01) return formatText("%.3f", t);
  if (t >= 0.001) return formatText("%.4f", t);
  return formatText("%.2e", t);
}

FrequencyTicks frequencyTicks(double fmin, double fmax, const Edges& plot) {
  FrequencyTicks ticks;
  const double range = fmax - fmin;
  if (!(range > 0) || !std::isfinite(range) || !std::isfinite(fmin)) return ticks;
  ticks.scaleExponent = static_cast<int>(std::floor(2 - std::log10(range)));
  ticks.scaledRange = scaled(range, ticks.scaleExponent);
  ticks.majorStep = majorStepOf(ticks.scaledRange);
  ticks.minorStep = ticks.majorStep == 2 ? 1 : ticks.majorStep;
  const double scaledMin = scaled(fmin, ticks.scaleExponent);
  auto xOf = [&](double v) {
    return static_cast<int>(
        std::floor((v - scaledMin) * (plot.width() - 1) / ticks.scaledRange + plot.left));
  };
  const double stepHz = unscaled(ticks.majorStep, ticks.scaleExponent);
  forEachTick(fmin, fmax, ticks.scaleExponent, ticks.majorStep, majorTickLimit, [&](double v) {
    const double t = unscaled(v, ticks.scaleExponent);
    ticks.major.push_back({t, xOf(v), frequencyLabel(t, stepHz)});
  });
  forEachTick(fmin, fmax, ticks.scaleExponent, ticks.minorStep, minorTickLimit,
              [&](double v) { ticks.minorX.push_back(xOf(v)); });
  return ticks;
}

void drawFrequencyAxis(QPainter& painter, const PlotPage& page, double fmin, double fmax,
                       AxisStyle style, int middleY) {
  const Edges& p = page.plot;
  drawTextAt(painter, page, p.right, p.bottom + 1, QStringLiteral("(Hz)"));
  const FrequencyTicks ticks = frequencyTicks(fmin, fmax, p);
  const bool compare = style == AxisStyle::compare;
  for (const AxisTick& tick : ticks.major) {
    const QString label = QString::fromStdString(tick.label);
    const int width = textWidth(painter, label);
    drawTextAt(painter, page, tick.x + width > p.right ? p.right - width : tick.x, p.bottom + 1,
               label);
  }
  painter.setPen(solidPen(page.color(3)));
  for (const AxisTick& tick : ticks.major) {
    lineTo(painter, tick.x, p.top, tick.x, p.top + 15);
    lineTo(painter, tick.x, p.bottom - 1, tick.x, p.bottom - 16);
    if (compare) lineTo(painter, tick.x, middleY - 15, tick.x, middleY + 15);
  }
  if (style == AxisStyle::stabilization && page.look.blackOnWhite)
    painter.setPen(dottedPen(page.color(3)));
  for (int x : ticks.minorX) {
    if (!compare) {
      lineTo(painter, x, p.top, x, p.bottom);
      continue;
    }
    lineTo(painter, x, p.top, x, p.top + 8);
    lineTo(painter, x, p.bottom - 1, x, p.bottom - 9);
    lineTo(painter, x, middleY - 8, x, middleY + 8);
  }
}

}  // namespace zor
