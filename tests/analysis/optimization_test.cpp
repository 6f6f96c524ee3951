#include "analysis/optimization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/mode_list.h"
#include "analysis/mode_shapes.h"
#include "core/host_context.h"
#include "platform/format.h"
#include "session/view_start.h"
#include "tests/analysis/shape_fixture.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::nearRelative;
using testing::ShapeFixture;
using testing::TestMode;

// Remembers the accepted errors as the loop reports them (the caption "No. k Optimization"
// of every accepted step) and lets a test act on a progress text while the stage runs (as
// the STOP button's handler would).
class RecordingUi : public HeadlessUi {
 public:
  explicit RecordingUi(const AnalysisState*& state) : HeadlessUi(nullptr), view_(state) {}

  void showProgress(const std::string& text) override {
    if (view_ != nullptr && text.starts_with("No. ") && text.find('\n') == std::string::npos)
      acceptedErrors.push_back(view_->fit.bestErrorF);
    if (onProgress) onProgress(text);
    HeadlessUi::showProgress(text);
  }

  std::vector<double> acceptedErrors;
  std::function<void(const std::string&)> onProgress;

 private:
  const AnalysisState*& view_;
};

int countTexts(const std::vector<std::string>& texts, const std::string& wanted) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), wanted));
}

// Three modes in 5 points, lines of 0.5 Hz up to 256 Hz, the band 10 … 200 Hz.
class OptimizationTest : public ::testing::Test {
 protected:
  void build(double windowDecay = 0) {
    fixture = std::make_unique<ShapeFixture>(1, 5, 513, 0.5, windowDecay);
    ASSERT_TRUE(fixture->ok);
    std::mt19937 random(testing::testSeed());
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    truth = {{40, 0.02, {}}, {75, 0.015, {}}, {120, 0.03, {}}};
    for (TestMode& mode : truth)
      for (int t = 0; t < 5; ++t) mode.shape.push_back({part(random), part(random)});
    fixture->synthesize(truth, {0.01, -0.02, 0.0, 0.03, 0.01}, {0.5, 0.0, -0.3, 0.1, 0.2});
    fixture->selectBand(20, 400);
    AnalysisState& v = *fixture->state;
    state = &v;
    v.test.dataDirectory = dir.path().string();
    v.test.testName = "beam";
    v.test.testPath = makeTestPath(v.test.dataDirectory, "", "beam");
    v.test.testLabel = makeTestLabel("", "beam");
    v.test.testPointCount = 5;
    v.test.referencePoints = {1};
    v.flags.permitInteraction = 0;
    v.flags.progressCaption = "Optimization";
  }

  // The list off by about 1 % in frequency and 20 % in damping, without current shapes.
  void startOff(const std::vector<std::pair<double, double>>& extra = {}) {
    AnalysisState& v = *fixture->state;
    const double frequencyFactor[] = {1.01, 0.99, 1.008};
    const double dampingFactor[] = {1.2, 0.8, 1.2};
    v.modes.modeCount = 0;
    for (size_t r = 0; r < truth.size(); ++r) {
      v.modes.modeFrequency[v.modes.modeCount] = truth[r].frequency * frequencyFactor[r];
      v.modes.modeDamping[v.modes.modeCount++] = truth[r].damping * dampingFactor[r];
    }
    for (const auto& [f, zeta] : extra) {
      v.modes.modeFrequency[v.modes.modeCount] = f;
      v.modes.modeDamping[v.modes.modeCount++] = zeta;
    }
    v.flags.shapesCurrent = 0;
  }

  void fitShapes() {
    AnalysisState& v = *fixture->state;
    for (int r = 0; r < v.modes.modeCount; ++r) {
      v.fit.participationRe[0][r] = 1;
      v.fit.participationIm[0][r] = 0;
    }
    ASSERT_TRUE(estimateModeShapes(v.inputs(), v.modes.modeCount, v.modes.modeFrequency.data(),
                                   v.modes.modeDamping.data(), v.fit, currentShapes(v.fit), ui));
  }

  StageStatus optimize() {
    AnalysisState& v = *fixture->state;
    return runOptimization(v.inputs(), v.groups, v.modes, v.fit, v.flags, ui);
  }
  StageStatus rescreen() {
    AnalysisState& v = *fixture->state;
    return rescreenModes(v.inputs(), v.modes, v.fit, v.flags, ui);
  }
  bool refine(double* frequencies, double* dampings) {
    AnalysisState& v = *fixture->state;
    return refinePoles(v.inputs(), v.fit, v.modes.modeCount, v.flags.progressCaption, frequencies,
                       dampings, ui);
  }

  void expectTruth() {
    AnalysisState& v = *fixture->state;
    ASSERT_EQ(v.modes.modeCount, 3);
    for (int r = 0; r < 3; ++r) {
      EXPECT_TRUE(nearRelative(v.modes.modeFrequency[r], truth[r].frequency, 1e-8)) << r;
      EXPECT_TRUE(nearRelative(v.modes.modeDamping[r], truth[r].damping, 1e-6)) << r;
    }
  }

  testing::ScratchDir dir;
  std::unique_ptr<ShapeFixture> fixture;
  const AnalysisState* state = nullptr;
  RecordingUi ui{state};
  std::vector<TestMode> truth;
};

// Two modes 1.3 % apart: with the modal constants projected out of the step the loop reaches
// the true poles in a few steps; holding them fixed, it creeps towards them in many more.
TEST_F(OptimizationTest, TheProjectedStepConvergesOnAClosePairInFewSteps) {
  build();
  AnalysisState& v = *fixture->state;
  truth[1] = {75, 0.015, truth[1].shape};
  truth[2] = {76, 0.02, truth[2].shape};
  fixture->synthesize(truth, {0.01, -0.02, 0.0, 0.03, 0.01}, {0.5, 0.0, -0.3, 0.1, 0.2});
  std::vector<size_t> steps;
  for (const int projected : {1, 0}) {
    SCOPED_TRACE(projected);
    v.settings.projectedStep = projected;
    startOff();
    v.modes.modeFrequency[2] = truth[2].frequency * 1.004;  // the pair stays in order
    ui.acceptedErrors.clear();
    ASSERT_TRUE(optimize().ok());
    steps.push_back(ui.acceptedErrors.size());
    if (projected != 0) {
      expectTruth();
      EXPECT_LE(steps.back(), 15u);
    }
  }
  EXPECT_GT(steps[1], 2 * steps[0]);
}

TEST_F(OptimizationTest, ConvergesToTheTrueModesWithoutTheErrorGrowing) {
  for (double windowDecay : {0.0, 1.5}) {
    SCOPED_TRACE(windowDecay);
    ui.acceptedErrors.clear();
    build(windowDecay);
    const size_t mark = ui.progressTexts().size();
    auto count = [&](const std::string& wanted) {
      return static_cast<int>(
          std::count(ui.progressTexts().begin() + static_cast<std::ptrdiff_t>(mark),
                     ui.progressTexts().end(), wanted));
    };
    // 10.2 Hz lies on line 20, in the band, but the loop's band filter looks at line 19.
    startOff({{10.2, 0.01}});
    AnalysisState& v = *fixture->state;
    v.flags.optimizationEnabled = 0;

    optimize();

    expectTruth();
    EXPECT_LT(v.fit.bestErrorF, 1e-8);
    ASSERT_GE(ui.acceptedErrors.size(), 2u);
    for (size_t k = 1; k < ui.acceptedErrors.size(); ++k)
      EXPECT_LE(ui.acceptedErrors[k], ui.acceptedErrors[k - 1]) << "step " << k + 1;
    const ErrorTexts errors = errorTexts(v.test, v.fit);
    EXPECT_EQ(errors.initialF.rfind("Initial error:", 0), 0u);
    EXPECT_EQ(errors.currentF, formatText("Current error:%.4f%% ", 100 * v.fit.bestErrorF));
    EXPECT_EQ(count("To get initial shape"), 1);
    EXPECT_EQ(count("No. 1 Optimization"), 1);
    const std::string last = ui.progressTexts().back();
    EXPECT_NE(last.find("\nOptimization finished!"), std::string::npos) << last;
    EXPECT_EQ(v.flags.optimizationEnabled, 1);
    EXPECT_TRUE(ui.questions().empty());

    // The results were written: the next start reads the refined list back.
    const std::array<double, maxModes> refined = v.modes.modeFrequency;
    readModalSummaryModes(v.test, v.modes, ui);
    ASSERT_EQ(v.modes.modeCount, 3);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(v.modes.modeFrequency[r], refined[r]);
  }
}

// Distance of two poles (Hz, damping ratio) in the complex plane, rad/s.
double poleDistance(double f1, double zeta1, double f2, double zeta2) {
  const double twoPi = 2 * std::numbers::pi;
  const Complex first(-twoPi * f1 * zeta1, twoPi * f1 * std::sqrt(1 - zeta1 * zeta1));
  const Complex second(-twoPi * f2 * zeta2, twoPi * f2 * std::sqrt(1 - zeta2 * zeta2));
  return std::abs(first - second);
}

// With the true modal constants as shapes and the residual of slightly wrong poles, one
// correction is a Gauss-Newton step of the exact model: the distance to the true poles
// shrinks to about its square, so halving the start error quarters the error after the step.
TEST_F(OptimizationTest, OneRefinementOfExactShapesConvergesQuadratically) {
  build(1.5);
  AnalysisState& v = *fixture->state;
  v.settings.projectedStep = 0;  // the constants held: the residual is not the fit's own
  const std::vector<double> b = {0.01, -0.02, 0.0, 0.03, 0.01};
  const std::vector<double> a = {0.5, 0.0, -0.3, 0.1, 0.2};
  const int columns = v.spectra.frfRe.cols();
  const double frequencyOffsets[] = {1e-3, -1e-3, 0.8e-3};
  const double dampingOffsets[] = {0.05, -0.05, 0.05};

  // Pole distances before and after one step, per mode, for start errors scaled by `scale`.
  auto step = [&](double scale, std::vector<double>& before, std::vector<double>& after) {
    std::vector<TestMode> off = truth;
    for (int r = 0; r < 3; ++r) {
      off[r].frequency *= 1 + scale * frequencyOffsets[r];
      off[r].damping *= 1 + scale * dampingOffsets[r];
    }
    fixture->synthesize(off, b, a);
    for (int t = 0; t < 5; ++t)
      for (int k = 0; k < columns; ++k) {
        v.fit.residualRe[t][k] = -v.spectra.frfRe[t][k];
        v.fit.residualIm[t][k] = -v.spectra.frfIm[t][k];
      }
    fixture->synthesize(truth, b, a);
    for (int t = 0; t < 5; ++t)
      for (int k = 0; k < columns; ++k) {
        v.fit.residualRe[t][k] += v.spectra.frfRe[t][k];
        v.fit.residualIm[t][k] += v.spectra.frfIm[t][k];
      }
    std::array<double, maxModes> frequencies{}, dampings{};
    for (int r = 0; r < 3; ++r) {
      frequencies[r] = off[r].frequency;
      dampings[r] = off[r].damping;
      for (int t = 0; t < 5; ++t) {
        v.fit.shapeRe[t][r] = truth[r].shape[t].real();
        v.fit.shapeIm[t][r] = truth[r].shape[t].imag();
      }
    }
    ASSERT_TRUE(refine(frequencies.data(), dampings.data()));
    before.clear();
    after.clear();
    for (int r = 0; r < 3; ++r) {
      before.push_back(
          poleDistance(off[r].frequency, off[r].damping, truth[r].frequency, truth[r].damping));
      after.push_back(
          poleDistance(frequencies[r], dampings[r], truth[r].frequency, truth[r].damping));
    }
  };
  std::vector<double> before, after, beforeHalf, afterHalf;
  step(1.0, before, after);
  step(0.5, beforeHalf, afterHalf);
  for (int r = 0; r < 3; ++r) {
    EXPECT_LT(after[r], 0.1 * before[r]) << r;
    const double ratio = after[r] / afterHalf[r];
    EXPECT_GT(ratio, 3.0) << r;
    EXPECT_LT(ratio, 5.5) << r;
  }
  // The progress ends near 95 %.
  EXPECT_EQ(ui.progressTexts().back(), "Optimization\n Optimization complete 76.00%");
}

TEST_F(OptimizationTest, CorrectionBeyondZeroDecayGivesZeroDamping) {
  // Measured decay 2π·40·0.001 ≈ 0.25/s, but the view believes a window of 2/s was applied:
  // the best decay of its own would be negative.
  build(0);
  truth = {{40, 0.001, truth[0].shape}};
  fixture->synthesize(truth);
  AnalysisState& v = *fixture->state;
  v.spectra.windowDecay = 2;
  v.modes.modeCount = 1;
  v.modes.modeFrequency[0] = 40;
  v.modes.modeDamping[0] = 0.001;
  fitShapes();

  ASSERT_TRUE(refine(v.modes.modeFrequency.data(), v.modes.modeDamping.data()));
  EXPECT_EQ(v.modes.modeDamping[0], 0);
  EXPECT_TRUE(nearRelative(v.modes.modeFrequency[0], 40, 1e-3));
}

TEST_F(OptimizationTest, StopEndsTheLoopAfterTheRunningStep) {
  build();
  startOff();
  AnalysisState& v = *fixture->state;
  v.flags.permitInteraction = 1;
  v.flags.stopRequested = 1;  // pressed before the start: cleared by the start
  // Pressed while the first step runs.
  ui.onProgress = [&v](const std::string& text) {
    if (text.starts_with("Optimization again\n")) v.flags.stopRequested = 1;
  };

  optimize();

  EXPECT_EQ(countTexts(ui.progressTexts(), "No. 1 Optimization"), 1);
  EXPECT_EQ(countTexts(ui.progressTexts(), "No. 2 Optimization"), 0);
  EXPECT_TRUE(ui.questions().empty());  // no "Continue?" after STOP
  EXPECT_EQ(ui.progressTexts().back(), "No. 1 Optimization\nStopped by the user; the list is kept");
  EXPECT_EQ(ui.acceptedErrors.size(), 1u);
}

TEST_F(OptimizationTest, ContinueQuestionDecidesEachFurtherStep) {
  build();
  startOff();
  AnalysisState& v = *fixture->state;
  v.flags.permitInteraction = 1;
  int asked = 0;
  ui.setAnswerPolicy([&asked](const std::string&) { return ++asked < 3; });

  optimize();

  // Each question names its step and the error before and after it.
  ASSERT_EQ(ui.questions().size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const std::string& question = ui.questions()[k];
    EXPECT_TRUE(question.starts_with("Step " + std::to_string(k + 1) +
                                     " of the optimization took the fitting error (f) from "))
        << question;
    EXPECT_TRUE(question.ends_with("%.\nContinue?")) << question;
  }
  EXPECT_EQ(countTexts(ui.progressTexts(), "No. 3 Optimization"), 1);
  EXPECT_EQ(countTexts(ui.progressTexts(), "No. 4 Optimization"), 0);
  EXPECT_EQ(ui.progressTexts().back(), "No. 3 Optimization\nOptimization finished!");
}

TEST_F(OptimizationTest, ChineseTexts) {
  build();
  startOff();
  AnalysisState& v = *fixture->state;
  v.test.englishUi = 0;
  v.flags.permitInteraction = 1;
  ui.setAnswerPolicy([](const std::string&) { return false; });

  optimize();

  ASSERT_EQ(ui.questions().size(), 1u);
  EXPECT_TRUE(ui.questions()[0].starts_with("第 1 次优化使频域吻合误差从 ")) << ui.questions()[0];
  EXPECT_TRUE(ui.questions()[0].ends_with("。\n继续优化?")) << ui.questions()[0];
  const ErrorTexts errors = errorTexts(v.test, v.fit);
  EXPECT_EQ(errors.initialF.rfind("初始误差:", 0), 0u);
  EXPECT_EQ(errors.currentF.rfind("当前误差:", 0), 0u);
  EXPECT_EQ(countTexts(ui.progressTexts(), "得到初始的振型"), 1);
  EXPECT_EQ(countTexts(ui.progressTexts(), "重新优化"), 1);
  EXPECT_EQ(ui.progressTexts().back(), "第　1 次优化\n优化结束!");
}

// A step that multiplies a damping ratio (or the largest modal constant) by more than
// stepGrowthLimit is rejected and ends the loop; without the bound the same start, a damping
// ten times too small, converges.
TEST_F(OptimizationTest, AStepThatGrowsADampingBeyondTheBoundIsRejected) {
  build();
  for (const double limit : {1.5, 0.0}) {
    SCOPED_TRACE(limit);
    startOff();
    fixture->state->modes.modeDamping[2] = 0.1 * truth[2].damping;
    fixture->state->settings.stepGrowthLimit = limit;
    fixture->state->settings.levenbergRetries = 0;  // the bound's rejection ends the loop
    ui.acceptedErrors.clear();
    optimize();
    if (limit > 0) {
      EXPECT_TRUE(ui.acceptedErrors.empty());
      EXPECT_EQ(fixture->state->modes.modeDamping[2], 0.1 * truth[2].damping);
    } else {
      EXPECT_FALSE(ui.acceptedErrors.empty());
      expectTruth();
    }
  }
}

// A close triplet (0.6 % apart, 0.5 … 0.8 % damped) whose middle member starts 2.6 times too
// broad and its neighbours twice: on the way a step takes a member past zero decay. Left
// undamped, the screening deletes it and the other two share its peak; with its damping
// halved instead, all three reach the true poles.
TEST_F(OptimizationTest, ACloseTripletKeepsEveryMemberWhenAStepGoesPastZeroDecay) {
  build();
  AnalysisState& v = *fixture->state;
  truth = {{99.4, 0.0064, truth[0].shape}, {100, 0.00785, truth[1].shape},
           {100.6, 0.0051, truth[2].shape}};
  fixture->synthesize(truth, {0.01, -0.02, 0.0, 0.03, 0.01}, {0.5, 0.0, -0.3, 0.1, 0.2});
  for (const double factor : {2.0, 0.0}) {
    SCOPED_TRACE(factor);
    v.settings.zeroDecayStepFactor = factor;
    const double start[3][2] = {{99.45, 0.0132}, {100.2, 0.0204}, {100.55, 0.0104}};
    v.modes.modeCount = 3;
    for (int r = 0; r < 3; ++r) {
      v.modes.modeFrequency[r] = start[r][0];
      v.modes.modeDamping[r] = start[r][1];
    }
    v.flags.shapesCurrent = 0;
    ASSERT_TRUE(optimize().ok());
    if (factor > 0)
      expectTruth();
    else
      EXPECT_EQ(v.modes.modeCount, 2);
  }
}

// The data decay more slowly than the exponential window the view believes in, so the best
// decay of the mode's own is negative: the unbounded step sets its damping to 0 and the
// screening deletes it as undamped; halved at every such step, the damping falls towards 0
// and the mode stays at its frequency.
TEST_F(OptimizationTest, AStepPastZeroDecayHalvesTheDampingInsteadOfLeavingTheModeUndamped) {
  build(0);
  truth = {{40, 0.001, truth[0].shape}, truth[1], truth[2]};
  fixture->synthesize(truth);
  AnalysisState& v = *fixture->state;
  v.spectra.windowDecay = 2;
  for (const double factor : {2.0, 0.0}) {
    SCOPED_TRACE(factor);
    v.settings.zeroDecayStepFactor = factor;
    v.modes.modeCount = 3;
    for (int r = 0; r < 3; ++r) {
      v.modes.modeFrequency[r] = truth[r].frequency;
      v.modes.modeDamping[r] = truth[r].damping;
    }
    v.flags.shapesCurrent = 0;
    ASSERT_TRUE(optimize().ok());
    if (factor > 0) {
      ASSERT_EQ(v.modes.modeCount, 3);
      EXPECT_GT(v.modes.modeDamping[0], 0);
      EXPECT_TRUE(nearRelative(v.modes.modeFrequency[0], 40, 1e-3));
    } else {
      ASSERT_EQ(v.modes.modeCount, 2);
      EXPECT_GT(v.modes.modeFrequency[0], 70);
    }
  }
}

// A broad mode 1.7 % below the band's top (4 % damped) beside a sharp mode 1.7 % above it
// (1 %, its peak outside the band): the pole above the band that the steps move settles on the
// sharp mode, which is not reported, and the broad mode converges to its truth in tens of
// steps; with the poles above the band fixed, it follows the misfit at the top and lands 1 %
// off.
TEST_F(OptimizationTest, AFreePoleAboveTheBandKeepsABroadModeNearTheTop) {
  build();
  AnalysisState& v = *fixture->state;
  std::vector<TestMode> modes = truth;
  std::mt19937 random(testing::testSeed() + 1);
  std::uniform_real_distribution<double> part(0.5, 1.0);
  for (const auto& [f, zeta, size] : {std::tuple{196.6, 0.04, 3.0}, {203.4, 0.01, 1.0}}) {
    modes.push_back({f, zeta, {}});
    for (int t = 0; t < 5; ++t)
      modes.back().shape.push_back({size * part(random), 0.3 * size * part(random)});
  }
  for (const int free : {1, 0}) {
    SCOPED_TRACE(free);
    fixture->synthesize(modes, {0.01, -0.02, 0.0, 0.03, 0.01}, {0.5, 0.0, -0.3, 0.1, 0.2});
    v.settings.upperPolesFree = free;
    startOff({{196.6 * 1.002, 0.04 * 1.05}});
    ui.acceptedErrors.clear();
    ASSERT_TRUE(optimize().ok());
    ASSERT_EQ(v.modes.modeCount, 4);
    const double f = v.modes.modeFrequency[3];
    if (free != 0) {
      EXPECT_TRUE(nearRelative(f, 196.6, 1e-6)) << f;
      EXPECT_TRUE(nearRelative(v.modes.modeDamping[3], 0.04, 1e-4)) << v.modes.modeDamping[3];
      ASSERT_EQ(v.fit.upperPoles.count, 2);
      EXPECT_TRUE(nearRelative(v.fit.upperPoles.frequency[0], 203.4, 1e-5));
      EXPECT_TRUE(nearRelative(v.fit.upperPoles.damping[0], 0.01, 1e-3));
      EXPECT_LE(ui.acceptedErrors.size(), 40u);
    } else {
      EXPECT_GT(std::fabs(f / 196.6 - 1), 3e-3) << f;
    }
  }
}

// The first step is rejected (a damping ten times too small grows past the bound), so no
// accepted step screens the list: it is screened all the same, the over-damped mode goes, and
// the shorter list is fitted and optimized again.
TEST_F(OptimizationTest, AListWhoseFirstStepIsRejectedIsStillScreened) {
  build();
  startOff({{160, 0.4}});
  AnalysisState& v = *fixture->state;
  v.modes.modeDamping[2] = 0.1 * truth[2].damping;
  v.settings.stepGrowthLimit = 1.5;
  v.settings.levenbergRetries = 0;

  optimize();

  EXPECT_TRUE(ui.acceptedErrors.empty());
  ASSERT_EQ(v.modes.modeCount, 3);
  EXPECT_EQ(v.modes.modeFrequency[2], truth[2].frequency * 1.008);
  EXPECT_EQ(countTexts(ui.progressTexts(), "To get initial shape"), 2);
  EXPECT_EQ(countTexts(ui.progressTexts(), "Optimization again"), 2);
  EXPECT_TRUE(std::filesystem::exists(dir.file("beam#.mds")));
}

// STOP during that rejected step ends the run with the list as it stands, unscreened.
TEST_F(OptimizationTest, StopDuringARejectedFirstStepLeavesTheListUnscreened) {
  build();
  startOff({{160, 0.4}});
  AnalysisState& v = *fixture->state;
  v.modes.modeDamping[2] = 0.1 * truth[2].damping;
  v.settings.stepGrowthLimit = 1.5;
  ui.onProgress = [&v](const std::string& text) {
    if (text.starts_with("Optimization again\n")) v.flags.stopRequested = 1;
  };

  optimize();

  EXPECT_EQ(v.modes.modeCount, 4);
  EXPECT_EQ(countTexts(ui.progressTexts(), "Optimization again"), 1);
}

TEST_F(OptimizationTest, ScreeningThatRemovesAModeRestartsFromFreshShapes) {
  build();
  startOff({{160, 0.4}});  // far above the maximum damping of 10 %

  optimize();

  expectTruth();
  EXPECT_EQ(countTexts(ui.progressTexts(), "To get initial shape"), 2);
  EXPECT_EQ(countTexts(ui.progressTexts(), "Optimization again"), 2);
  EXPECT_EQ(countTexts(ui.progressTexts(), "No. 1 Optimization"), 2);
}

TEST_F(OptimizationTest, StopDuringAStepThatRemovesAModeEndsTheRunWithoutRestart) {
  build();
  startOff({{160, 0.4}});
  AnalysisState& v = *fixture->state;
  ui.onProgress = [&v](const std::string& text) {
    if (text.starts_with("Optimization again\n")) v.flags.stopRequested = 1;
  };

  optimize();

  // The screening of the first step removed the mode and the list was fitted again; the loop
  // did not start over.
  EXPECT_EQ(v.modes.modeCount, 3);
  EXPECT_EQ(countTexts(ui.progressTexts(), "To get initial shape"), 2);
  EXPECT_EQ(countTexts(ui.progressTexts(), "Optimization again"), 1);
  EXPECT_EQ(ui.progressTexts().back(),
            "To get initial shape\nStopped by the user; the list is kept");
  EXPECT_TRUE(std::filesystem::exists(dir.file("beam#.mds")));
}

TEST_F(OptimizationTest, ReturnsAtOnceWithoutModes) {
  build();
  startOff();
  AnalysisState& v = *fixture->state;
  v.modes.modeCount = 0;
  const std::array<double, maxModes> before = v.modes.modeFrequency;
  const size_t texts = ui.progressTexts().size();

  EXPECT_EQ(optimize().kind, StageStatus::Kind::done);

  EXPECT_EQ(v.modes.modeFrequency, before);
  EXPECT_EQ(ui.progressTexts().size(), texts);
  EXPECT_FALSE(std::filesystem::exists(dir.file("beam#.mds")));
}

TEST_F(OptimizationTest, RescreeningRemovesModesAndEstimatesNewShapes) {
  build();
  AnalysisState& v = *fixture->state;
  v.modes.modeCount = 4;
  for (int r = 0; r < 3; ++r) {
    v.modes.modeFrequency[r] = truth[r].frequency;
    v.modes.modeDamping[r] = truth[r].damping;
  }
  v.modes.modeFrequency[3] = 160;
  v.modes.modeDamping[3] = 0.4;
  fitShapes();
  v.fit.currentErrorsShown = true;

  EXPECT_TRUE(rescreen().ok());

  ASSERT_EQ(v.modes.modeCount, 3);
  EXPECT_EQ(countTexts(ui.progressTexts(), "Get initial shape"), 1);
  EXPECT_LT(v.fit.fitErrorF, 1e-9);
  EXPECT_EQ(v.flags.shapesCurrent, 1);
  const ErrorTexts errors = errorTexts(v.test, v.fit);
  EXPECT_EQ(errors.initialF, formatText("Initial error:%.4f%% ", 100 * v.fit.fitErrorF));
  EXPECT_EQ(errors.currentF, "");

  // Nothing more to remove: no change at all.
  const size_t texts = ui.progressTexts().size();
  EXPECT_TRUE(rescreen().ok());
  EXPECT_EQ(v.modes.modeCount, 3);
  EXPECT_EQ(ui.progressTexts().size(), texts);
}

}  // namespace
}  // namespace zor
