#pragma once
// The frequency axis below a plot, shared by every pane.
//
// The range fmin … fmax (Hz) is scaled by s = 10^scaleExponent so that the scaled range Rs
// lies in 10 … 100; the major step m (scaled units) is 10, 5, 2 or 1 for Rs from 50, 22, 11
// and below; ticks run from the first multiple of m at or above s·fmin to s·fmax, at most
// 12 of them, at x = ⌊(v − s·fmin)·(W − 1)/Rs + L⌋. Minor steps are m/2 when m is 2, else
// m, at most 22 of them. Labels are in Hz: whole numbers as "%d", thousands as "%dk",
// fractions with as many decimals as their size needs, and "%.3e" throughout when the step
// is below 0.001 Hz.

#include <string>
#include <vector>

#include "views/plot_page.h"

class QPainter;

namespace zor {

struct AxisTick {
  double frequency = 0;  // Hz
  int x = 0;
  std::string label;
};

struct FrequencyTicks {
  int scaleExponent = 0;   // s = 10^scaleExponent
  double scaledRange = 0;  // Rs = s·(fmax − fmin)
  int majorStep = 0;       // m, scaled units
  int minorStep = 0;
  std::vector<AxisTick> major;
  std::vector<int> minorX;
};

// The ticks of fmin … fmax over the plot; none when the range is empty or not finite.
FrequencyTicks frequencyTicks(double fmin, double fmax, const Edges& plot);

// The label of the tick value t (Hz) for a major step of stepHz.
std::string frequencyLabel(double t, double stepHz);

// The analysis view's axis draws the minor steps as grid lines over the plot's height; the
// compare view's draws short marks at the top, the bottom and about its middle line. The
// stabilization page's grid lines are dotted where it is drawn black on white, so that the
// poles stand out.
enum class AxisStyle { analysis, compare, stabilization };

// Draws "(Hz)", the labels below the plot and the marks, in the frame colour (role 3).
void drawFrequencyAxis(QPainter& painter, const PlotPage& page, double fmin, double fmax,
                       AxisStyle style, int middleY = 0);

}  // namespace zor
