#include "analysis/screening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include "platform/format.h"
#include "tests/analysis/shape_fixture.h"
#include "tests/support/test_support.h"

namespace zor {
namespace {

using testing::Complex;
using testing::nearRelative;
using testing::ShapeFixture;

struct ListedMode {
  double frequency;
  double damping;
  std::vector<Complex> shape;  // one per point of input 0; further inputs get the same
};

// 257 lines of 0.5 Hz (0 … 128 Hz, fs = 256 Hz), four points, band 20 … 120 Hz.
class Screening : public ::testing::Test {
 protected:
  explicit Screening(int inputs = 1) : fixture(inputs, 4, 257, 0.5) {
    fixture.selectBand(40, 240);
    state().flags.permitInteraction = 0;
    state().settings.energyThreshold = 1e4;
    state().settings.pwmacThreshold = 0.9;
    state().settings.maxDamping = 0.1;
  }

  AnalysisState& state() { return *fixture.state; }

  void setModes(const std::vector<ListedMode>& modes) {
    state().modes.modeCount = static_cast<int>(modes.size());
    for (size_t r = 0; r < modes.size(); ++r) {
      state().modes.modeFrequency[r] = modes[r].frequency;
      state().modes.modeDamping[r] = modes[r].damping;
      for (int row = 0; row < fixture.rows(); ++row) {
        const Complex value = modes[r].shape[row % state().spectra.pointCount];
        state().fit.shapeRe[row][r] = value.real();
        state().fit.shapeIm[row][r] = value.imag();
      }
      state().fit.shapeRe[0][modes.size()] = 99.0;  // residual column, never moved
    }
  }

  // Screens the list; true when modes went away.
  bool screen() {
    return screenModes(state().inputs(), state().flags, state().modes, state().fit.shapeRe,
                       state().fit.shapeIm, fixture.ui);
  }

  std::vector<double> frequencies() {
    return {state().modes.modeFrequency.begin(),
            state().modes.modeFrequency.begin() + state().modes.modeCount};
  }

  ShapeFixture fixture;
};

// Shapes that are far from one another in the MAC sense.
const std::vector<Complex> shapeA = {{1, 0}, {0.5, 0.1}, {-0.5, 0}, {-1, -0.1}};
const std::vector<Complex> shapeB = {{1, 0}, {-1, 0}, {1, 0.2}, {-1, 0}};
const std::vector<Complex> shapeC = {{0.2, 0}, {1, 0}, {1, 0}, {0.2, 0.3}};

std::vector<Complex> scaled(const std::vector<Complex>& shape, double factor) {
  std::vector<Complex> result;
  for (Complex value : shape) result.push_back(factor * value);
  return result;
}

// The energy written out as the sum of squared single-degree-of-freedom responses.
double referenceEnergy(const ListedMode& mode, double frequencyStep, int lines,
                       double windowDecay) {
  const double twoPi = 2 * std::numbers::pi;
  const double sigma = twoPi * mode.frequency * mode.damping + windowDecay;
  const double omega = twoPi * mode.frequency * std::sqrt(1 - mode.damping * mode.damping);
  const double zeta = sigma / std::hypot(omega, sigma);
  const double a = mode.frequency / frequencyStep;
  const Complex pole = a * Complex(-zeta, std::sqrt(1 - zeta * zeta));
  double sum = 0;
  for (int k = 0; k < lines; ++k) sum += std::norm(1.0 / (Complex(0, k) - pole));
  double amplitude = 0;
  for (Complex value : mode.shape) amplitude += std::abs(value);
  return amplitude * std::sqrt(sum);
}

TEST_F(Screening, EnergiesAreRelativeToTheStrongestModeWithTheWindowDecay) {
  state().spectra.windowDecay = 2.0;
  const std::vector<ListedMode> modes = {
      {30.0, 0.01, shapeA}, {60.0, 0.03, scaled(shapeB, 0.2)}, {95.0, 0.002, shapeC}};
  setModes(modes);
  EXPECT_FALSE(screen());
  ASSERT_EQ(state().modes.modeCount, 3);
  std::vector<double> reference;
  double largest = 0;
  for (const ListedMode& mode : modes) {
    reference.push_back(referenceEnergy(mode, 0.5, 257, 2.0));
    largest = std::max(largest, reference.back());
  }
  double strongest = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(nearRelative(state().modes.modeEnergy[i], reference[i] / largest, 1e-8)) << i;
    strongest = std::max(strongest, state().modes.modeEnergy[i]);
  }
  EXPECT_EQ(strongest, 1.0);
}

TEST_F(Screening, WeakModeIsDeletedByEnergyAndTheLaterModesMoveDown) {
  setModes({{30.0, 0.01, shapeA}, {50.0, 0.01, scaled(shapeB, 1e-6)}, {70.0, 0.01, shapeC}});
  EXPECT_TRUE(screen());
  EXPECT_EQ(frequencies(), (std::vector<double>{30.0, 70.0}));
  // The third mode's column moved into the second place in every row; the residual column
  // stayed where it was.
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(state().fit.shapeRe[t][1], shapeC[t].real());
    EXPECT_EQ(state().fit.shapeIm[t][1], shapeC[t].imag());
  }
  EXPECT_EQ(state().fit.shapeRe[0][3], 99.0);
  EXPECT_EQ(state().modes.modeEnergy[0], 1.0);
  EXPECT_TRUE(fixture.ui.questions().empty());
}

TEST_F(Screening, WeakerCopyOfANeighbourIsDeletedByPwmac) {
  // One line apart, the same shape: the pole correlation decides.
  ASSERT_GT(poleCorrelation(40.0, 0.01, 40.5, 0.012, 256.0), 0.9);
  setModes({{40.0, 0.01, shapeA}, {40.5, 0.012, scaled(shapeA, 0.5)}, {80.0, 0.01, shapeB}});
  screen();
  EXPECT_EQ(frequencies(), (std::vector<double>{40.0, 80.0}));
}

TEST_F(Screening, NeighboursWithDifferentShapesOrEqualEnergyStay) {
  // Different shapes one line apart; then an exact copy of equal energy (neither is
  // strictly weaker); then a weaker copy five lines away (not closer than five lines).
  const std::vector<std::vector<ListedMode>> lists = {
      {{40.0, 0.01, shapeA}, {40.5, 0.01, scaled(shapeB, 0.5)}},
      {{40.0, 0.01, shapeA}, {40.0, 0.01, shapeA}},
      {{40.0, 0.01, shapeA}, {42.5, 0.01, scaled(shapeA, 0.5)}},
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    setModes(lists[i]);
    screen();
    EXPECT_EQ(state().modes.modeCount, 2) << "list " << i;
  }
}

TEST_F(Screening, BroadCopiesWhoseHalfPowerBandsOverlapArePartnersBeyondFiveLines) {
  // Eight lines apart, the same shape, each pair judged against a threshold its pole
  // correlation passes: broad modes (half-power half-widths 2.0 + 2.2 Hz > 4 Hz) make one peak
  // and the weaker goes; sharp ones (0.4 + 0.44 Hz) are two peaks and both stay.
  const std::vector<std::pair<double, int>> cases = {{0.05, 1}, {0.01, 2}};
  for (const auto& [damping, remaining] : cases) {
    state().settings.pwmacThreshold = 0.9 * poleCorrelation(44.0, damping, 40.0, damping, 256.0);
    setModes({{40.0, damping, shapeA}, {44.0, damping, scaled(shapeA, 0.5)}});
    screen();
    EXPECT_EQ(state().modes.modeCount, remaining) << "damping " << damping;
    EXPECT_EQ(state().modes.modeFrequency[0], 40.0);
  }
}

TEST_F(Screening, OverdampedAndOutOfBandModesAreDeletedWithoutAsking) {
  state().flags.permitInteraction = 1;
  fixture.ui.setAnswerPolicy([](const std::string&) { return true; });
  // 10 Hz lies below the band; 125 Hz above it; 0.1 is exactly the limit and stays.
  setModes({{10.0, 0.01, shapeA},
            {45.0, 0.12, shapeB},
            {60.0, 0.1, shapeC},
            {125.0, 0.01, shapeB},
            {300.0, 0.01, shapeA}});
  screen();
  EXPECT_EQ(frequencies(), (std::vector<double>{60.0}));
  // Only the overdamped mode inside the band was asked about.
  ASSERT_EQ(fixture.ui.questions().size(), 1u);
  EXPECT_EQ(fixture.ui.questions()[0],
            "The mode whose frequency is 45.00Hz for damping  12.000%  > permitted max damping "
            "10.000% will be deleted?");
}

// With poles above the band in the fit, a mode must leave a quarter of its half-power
// half-width above its peak inside the band (top 119.5 Hz, the last fitted line): 117 Hz at
// 1 % reaches 117.3 Hz, 118.5 Hz at 8 % 120.9 Hz. Without them the peak's line alone decides.
TEST_F(Screening, AModeAtTheBandsTopIsOutsideWhereTheFitHasPolesAboveIt) {
  for (const int upper : {1, 0}) {
    SCOPED_TRACE(upper);
    state().settings.upperResidualPoles = upper;
    setModes({{60.0, 0.01, shapeA}, {117.0, 0.01, shapeB}, {118.5, 0.08, shapeC}});
    screen();
    EXPECT_EQ(frequencies(), upper > 0 ? (std::vector<double>{60.0, 117.0})
                                       : (std::vector<double>{60.0, 117.0, 118.5}));
  }
}

TEST_F(Screening, TheOnlyModeStays) {
  setModes({{10.0, 0.5, shapeA}});
  screen();
  EXPECT_EQ(state().modes.modeCount, 1);
}

TEST_F(Screening, AnswersNoKeepTheModeAfterEveryQuestionInTurn) {
  state().flags.permitInteraction = 1;
  // The second mode is weak, a copy of the first and overdamped.
  setModes({{40.0, 0.01, shapeA}, {40.5, 0.101, scaled(shapeA, 1e-6)}});
  const double correlation = poleCorrelation(40.5, 0.101, 40.0, 0.01, 256.0);
  state().settings.pwmacThreshold = correlation * 0.5;
  EXPECT_FALSE(screen());
  EXPECT_EQ(state().modes.modeCount, 2);
  const std::vector<std::string>& questions = fixture.ui.questions();
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(
      questions[0].rfind("The mode whose frequency is 40.50Hz  wiil be deleted for energy 1/", 0),
      0u)
      << questions[0];
  EXPECT_TRUE(questions[0].ends_with(" less than 1/1.000000e+04?")) << questions[0];
  EXPECT_EQ(questions[1],
            formatText("the mode whose frequency is 40.50Hz is regarded as the some mode with "
                       "mode whose frequency is 40.00Hz for pwMAC=%.2f > %.2f,  will be deleted?",
                       correlation, correlation * 0.5));
  EXPECT_EQ(questions[2],
            "The mode whose frequency is 40.50Hz for damping  10.100%  > permitted max damping "
            "10.000% will be deleted?");
}

// The verdict names every reason that holds and changes nothing; the screening then deletes
// what the verdicts say.
TEST_F(Screening, VerdictNamesEveryReasonAndLeavesTheListAlone) {
  setModes({{40.0, 0.01, shapeA}, {40.5, 0.101, scaled(shapeA, 1e-6)}, {10.0, 0.01, shapeC}});
  state().settings.pwmacThreshold = 0.5 * poleCorrelation(40.5, 0.101, 40.0, 0.01, 256.0);
  Modes& modes = state().modes;
  // The energies as the screening sets them before it judges.
  modes.modeEnergy = {1.0, 1e-9, 0.5};
  const ScreeningContext context = screeningContext(state().inputs(), modes, state().fit.shapeRe,
                                                    state().fit.shapeIm, nullptr, true);
  const Modes before = modes;
  const ModeVerdict copy = judgeMode(context, modes, state().fit.shapeRe, state().fit.shapeIm, 1);
  const ModeVerdict strong = judgeMode(context, modes, state().fit.shapeRe, state().fit.shapeIm, 0);
  const ModeVerdict outside =
      judgeMode(context, modes, state().fit.shapeRe, state().fit.shapeIm, 2);
  EXPECT_EQ(modes.modeCount, before.modeCount);
  EXPECT_EQ(modes.modeEnergy, before.modeEnergy);

  for (const ScreeningReason reason :
       {ScreeningReason::weakEnergy, ScreeningReason::pwmacPartner, ScreeningReason::overdamped})
    EXPECT_TRUE(copy.holds(reason)) << static_cast<int>(reason);
  EXPECT_FALSE(copy.holds(ScreeningReason::undamped));
  EXPECT_EQ(copy.partner, 0);
  EXPECT_EQ(copy.partnerFrequency, 40.0);
  EXPECT_TRUE(copy.inBand);
  EXPECT_TRUE(copy.deletes());
  EXPECT_EQ(screeningQuestion(state().inputs(), ScreeningReason::overdamped, copy),
            "The mode whose frequency is 40.50Hz for damping  10.100%  > permitted max damping "
            "10.000% will be deleted?");

  EXPECT_FALSE(strong.deletes());
  EXPECT_FALSE(outside.inBand);
  EXPECT_TRUE(outside.deletes());
}

TEST_F(Screening, YesToTheSecondQuestionDeletesWithoutTheThird) {
  state().flags.permitInteraction = 1;
  state().test.englishUi = 0;
  int asked = 0;
  fixture.ui.setAnswerPolicy([&](const std::string&) { return ++asked == 2; });
  setModes({{40.0, 0.01, shapeA}, {40.5, 0.101, scaled(shapeA, 1e-6)}});
  state().settings.pwmacThreshold = 0.1;
  screen();
  EXPECT_EQ(state().modes.modeCount, 1);
  ASSERT_EQ(fixture.ui.questions().size(), 2u);
  EXPECT_EQ(fixture.ui.questions()[0].rfind("模态频率为 40.50Hz  的模态因能量为1/", 0), 0u);
  EXPECT_TRUE(fixture.ui.questions()[1].starts_with(
      "模态频率为 40.50Hz 的模态和模态频率为 40.00Hz的模态 因 pwMAC="))
      << fixture.ui.questions()[1];
}

// Five distinct modes in a band of 20 lines, which carries 20·100/512 → 3 modes.
class LeastEnergy : public Screening {
 protected:
  explicit LeastEnergy(int inputs = 1) : Screening(inputs) {
    fixture.selectBand(40, 59);
    // All within 20 … 29.5 Hz, two or more lines apart, energies ascending 0.2 … 1 by mode.
    setModes({{21.0, 0.01, scaled(shapeA, 0.6)},
              {23.0, 0.01, scaled(shapeB, 0.2)},
              {25.0, 0.01, scaled(shapeC, 1.0)},
              {27.0, 0.01, scaled(shapeA, 0.4)},
              {29.0, 0.01, scaled(shapeB, 0.8)}});
  }
};

TEST_F(LeastEnergy, WeakestModesGoUntilTheBandCarriesTheRest) {
  screen();
  EXPECT_EQ(frequencies(), (std::vector<double>{21.0, 25.0, 29.0}));
}

TEST_F(LeastEnergy, NoPassesToTheNextWeakest) {
  state().flags.permitInteraction = 1;
  int asked = 0;
  fixture.ui.setAnswerPolicy([&](const std::string&) { return ++asked > 1; });
  screen();
  // The weakest (23 Hz) was kept by the No; the next two went.
  EXPECT_EQ(frequencies(), (std::vector<double>{23.0, 25.0, 29.0}));
  ASSERT_EQ(fixture.ui.questions().size(), 3u);
  EXPECT_EQ(
      fixture.ui.questions()[0].rfind("The mode whose frequency is 23.00Hz for energy  1/", 0), 0u);
  EXPECT_TRUE(fixture.ui.questions()[0].ends_with(" is least will be deleted?"));
  EXPECT_EQ(fixture.ui.questions()[1].rfind("The mode whose frequency is 27.00Hz", 0), 0u);
  EXPECT_EQ(fixture.ui.questions()[2].rfind("The mode whose frequency is 21.00Hz", 0), 0u);
}

TEST_F(LeastEnergy, CountLimitFollowsTheBand) {
  // 30 lines carry 30·100/512 → 5 modes.
  fixture.selectBand(40, 69);
  screen();
  EXPECT_EQ(state().modes.modeCount, 5);
}

class LeastEnergyTwoInputs : public LeastEnergy {
 protected:
  LeastEnergyTwoInputs() : LeastEnergy(2) {}
};

TEST_F(LeastEnergyTwoInputs, NoneGoesInTheOmaWayWithSeveralInputs) {
  state().spectra.omaWay = 1;
  screen();
  EXPECT_EQ(state().modes.modeCount, 5);
  state().spectra.omaWay = 0;
  screen();
  EXPECT_EQ(state().modes.modeCount, 3);
}

// The band's line count limits the modes to selectedLineCount·100/512, and never more than
// 120 remain. Random shapes over 30 points keep neighbours apart in the MAC sense.
TEST(ScreeningCountLimit, FollowsTheBandUpTo120Modes) {
  struct Case {
    int bandLines;
    int modes;
    double spacing;  // Hz, on lines of 1 Hz
    int expected;
  };
  for (const Case& limit : {Case{100, 25, 3.9, 19}, Case{700, 125, 5.5, 120}}) {
    ShapeFixture fixture(1, 30, 1025, 1.0);
    ASSERT_TRUE(fixture.ok);
    fixture.selectBand(1, limit.bandLines);
    AnalysisState& state = *fixture.state;
    state.flags.permitInteraction = 0;
    std::mt19937 random(testing::testSeed());
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    state.modes.modeCount = limit.modes;
    for (int r = 0; r < limit.modes; ++r) {
      state.modes.modeFrequency[r] = 2.0 + limit.spacing * r;
      state.modes.modeDamping[r] = 0.01;
      for (int t = 0; t < 30; ++t) {
        state.fit.shapeRe[t][r] = value(random);
        state.fit.shapeIm[t][r] = value(random);
      }
    }
    screenModes(state.inputs(), state.flags, state.modes, state.fit.shapeRe, state.fit.shapeIm,
                fixture.ui);
    EXPECT_EQ(state.modes.modeCount, limit.expected)
        << limit.bandLines << " lines, seed " << testing::testSeed();
  }
}

TEST_F(Screening, ZeroShapesDeleteNothingByEnergy) {
  const std::vector<Complex> zero(4, Complex(0, 0));
  state().settings.upperResidualPoles = 0;  // 50 Hz sits on the band's last line
  setModes({{30.0, 0.01, zero}, {50.0, 0.01, zero}, {70.0, 0.2, zero}, {10.0, 0.01, zero}});
  // A band of six lines, around the two modes that stay, carries a single mode.
  fixture.selectBand(58, 60);
  state().band.toggle(97, 100);
  ASSERT_EQ(state().band.selectedLineCount(), 6);
  screen();
  // The overdamped and the out-of-band mode go; the energies say nothing.
  EXPECT_EQ(frequencies(), (std::vector<double>{30.0, 50.0}));
  EXPECT_EQ(state().modes.modeEnergy[0], 0.0);
  EXPECT_EQ(state().modes.modeEnergy[1], 0.0);
}

TEST_F(Screening, EmptyListStaysEmpty) {
  setModes({});
  EXPECT_FALSE(screen());
  EXPECT_EQ(state().modes.modeCount, 0);
}

// Power of a listed mode's own response summed over the fixture's rows at line k.
double responsePower(const ListedMode& mode, int rows, double frequencyStep, int k) {
  const double twoPi = 2 * std::numbers::pi;
  const Complex lambda(-twoPi * mode.frequency * mode.damping,
                       twoPi * mode.frequency * std::sqrt(1 - mode.damping * mode.damping));
  const Complex jw(0, twoPi * k * frequencyStep);
  double power = 0;
  for (int row = 0; row < rows; ++row) {
    const Complex q = mode.shape[row % mode.shape.size()];
    power += std::norm(q / (jw - lambda) + std::conj(q) / (jw - std::conj(lambda)));
  }
  return power;
}

// A mode must stand above κ times the noise floor and above the fit's residual at the
// better of the two lines around its damped frequency (60 Hz: lines 119 and 120).
TEST_F(Screening, ModesInTheNoiseOrBelowTheResidualGo) {
  const ListedMode strong{30.0, 0.01, shapeA};
  const ListedMode weak{60.0, 0.01, scaled(shapeB, 0.01)};
  const double peak = responsePower(weak, 4, 0.5, 120);
  ASSERT_GT(peak, responsePower(weak, 4, 0.5, 119));
  state().model.linePower.assign(257, 1.0);
  state().settings.noiseFloorFactor = 2;
  auto screenWithResiduals = [&] {
    return screenModes(state().inputs(), state().flags, state().modes, state().fit.shapeRe,
                       state().fit.shapeIm, fixture.ui, &state().fit);
  };
  const struct {
    double noise, residual;
    int omaWay;
    bool kept;
  } cases[] = {
      {peak / 2.5, 0, 0, true},           // 2.5 times the noise
      {peak / 1.5, 0, 0, false},          // 1.5 times
      {peak / 10, peak * 1.1, 0, false},  // explains less than the fit leaves
      {peak / 10, peak * 0.9, 0, true},
      {peak / 10, peak * 1.1, 1, true},  // the OMA way's residual says nothing
  };
  for (const auto& c : cases) {
    setModes({strong, weak});
    state().spectra.omaWay = c.omaWay;
    state().model.lineNoise.assign(257, c.noise);
    for (int row = 0; row < 4; ++row) {
      state().fit.residualRe[row][120] = std::sqrt(c.residual / 4);
      state().fit.residualIm[row][120] = 0;
    }
    screenWithResiduals();
    EXPECT_EQ(state().modes.modeCount, c.kept ? 2 : 1)
        << "noise " << c.noise / peak << ", residual " << c.residual / peak;
  }
  // κ = 0: neither test.
  setModes({strong, weak});
  state().spectra.omaWay = 0;
  state().settings.noiseFloorFactor = 0;
  screenWithResiduals();
  EXPECT_EQ(state().modes.modeCount, 2);

  // With interaction each test asks its own question.
  state().settings.noiseFloorFactor = 2;
  state().flags.permitInteraction = 1;
  state().model.lineNoise.assign(257, peak / 1.5);
  screenWithResiduals();
  ASSERT_EQ(fixture.ui.questions().size(), 2u);
  EXPECT_EQ(fixture.ui.questions()[0],
            "The mode whose frequency is 60.00Hz will be deleted for its response 1.50 times the "
            "noise less than 2.00?");
  EXPECT_EQ(fixture.ui.questions()[1],
            formatText("The mode whose frequency is 60.00Hz will be deleted for its response "
                       "%.2f times the fitting residual less than 1?",
                       peak / (peak * 1.1)));
}

// Two modes on nearly the same pole whose fitted shapes are nearly one (constants that grow and
// cancel) cannot be told apart: the weaker goes when its pole lies nearer than poleOverlap
// times the stronger one's decay rate. Two distinct shapes (MAC at most poleOverlapMac) are two
// modes, however close; with poleOverlapMac 0 the distance alone decides.
TEST_F(Screening, TheWeakerOfTwoModesOnOnePoleGoes) {
  std::vector<Complex> copyOfA = scaled(shapeA, -0.5);  // MAC with shapeA about 0.99
  copyOfA[1] += Complex(0.05, 0);
  state().settings.pwmacThreshold = 1;  // no pwMAC partners: the overlap rule alone
  // Decay rate of 40 Hz at 1 %: 2π·0.4 rad/s; 40.05 Hz lies 0.125 of it away, 40.3 Hz 0.75.
  for (const auto& [other, shape, kept] :
       {std::tuple{40.05, copyOfA, 1}, {40.3, copyOfA, 2}, {40.05, scaled(shapeB, 0.5), 2}}) {
    setModes({{40.0, 0.01, shapeA}, {other, 0.01, shape}});
    screen();
    EXPECT_EQ(state().modes.modeCount, kept) << other;
  }
  state().settings.poleOverlapMac = 0;
  setModes({{40.0, 0.01, shapeA}, {40.05, 0.01, scaled(shapeB, 0.5)}});
  screen();
  EXPECT_EQ(state().modes.modeCount, 1);

  state().settings.poleOverlap = 0;
  setModes({{40.0, 0.01, shapeA}, {40.05, 0.01, copyOfA}});
  screen();
  EXPECT_EQ(state().modes.modeCount, 2);

  state().settings.poleOverlap = 0.5;
  state().flags.permitInteraction = 1;
  screen();
  ASSERT_EQ(fixture.ui.questions().size(), 1u);
  EXPECT_EQ(fixture.ui.questions()[0],
            "The mode whose frequency is 40.05Hz lies on the pole of the mode whose frequency is "
            "40.00Hz (0.12 of its half-power width < 0.50) and will be deleted?");
}

// What the pwMAC and shared-pole tests saw, for the assessment's margins: the nearest pole of a
// stronger mode of no distinct shape over the overlap limit, below 1 exactly when it is the
// sharer; the highest pwMAC against a stronger mode in reach. The strongest mode has neither.
TEST_F(Screening, TheVerdictKeepsWhatThePwmacAndSharedPoleTestsSaw) {
  std::vector<Complex> copyOfA = scaled(shapeA, -0.5);
  copyOfA[1] += Complex(0.05, 0);
  state().settings.pwmacThreshold = 1;
  for (const auto& [other, shape, margin] :
       {std::tuple{40.05, copyOfA, 0.25}, {40.3, copyOfA, 1.5}, {40.05, scaled(shapeB, 0.5), HUGE_VAL}}) {
    setModes({{40.0, 0.01, shapeA}, {other, 0.01, shape}});
    Modes& modes = state().modes;
    modes.modeEnergy = {1.0, 0.25};
    const ScreeningContext context = screeningContext(state().inputs(), modes, state().fit.shapeRe,
                                                      state().fit.shapeIm, nullptr, true);
    const ModeVerdict weaker =
        judgeMode(context, modes, state().fit.shapeRe, state().fit.shapeIm, 1);
    const ModeVerdict stronger =
        judgeMode(context, modes, state().fit.shapeRe, state().fit.shapeIm, 0);
    const double seen = weaker.nearestShared / context.overlapLimit;
    if (margin == HUGE_VAL)
      EXPECT_EQ(weaker.nearestShared, HUGE_VAL) << other;
    else
      EXPECT_NEAR(seen, margin, 0.05 * margin) << other;
    EXPECT_EQ(weaker.sharer >= 0, seen < 1) << other;
    EXPECT_GT(weaker.highestPwmac, 0) << other;
    EXPECT_LE(weaker.highestPwmac, 1) << other;
    EXPECT_EQ(stronger.nearestShared, HUGE_VAL);
    EXPECT_EQ(stronger.highestPwmac, 0);
  }
}

// A pass that deletes a copy of a mode judges no further copy against that mode (or the
// copy's survivor itself) until the list is fitted again: its shape still holds the copy's
// share. Here 40.05 Hz, a mode of a shape near A (MAC about 0.8) on the pole of 40 Hz, stays
// while the copy at 40.01 Hz goes; without the copy, or with copiesOnePerFit 0, it goes at once.
TEST_F(Screening, ACopyDeletedInAPassLeavesTheOthersOfItsModeToTheNextFit) {
  state().settings.pwmacThreshold = 1;  // the overlap rule alone
  std::vector<Complex> nearA = scaled(shapeA, 0.5);
  nearA[2] += Complex(0, 0.3);
  const ListedMode strong{40.0, 0.01, shapeA}, near{40.05, 0.01, nearA},
      copy{40.01, 0.01, scaled(shapeA, 0.3)};
  for (const auto& [copies, list, left] :
       {std::tuple{1, std::vector<ListedMode>{strong, near, copy}, 2},
        {1, std::vector<ListedMode>{strong, near}, 1},
        {0, std::vector<ListedMode>{strong, near, copy}, 1}}) {
    state().settings.copiesOnePerFit = copies;
    setModes(list);
    screen();
    EXPECT_EQ(state().modes.modeCount, left) << copies << " " << list.size();
    EXPECT_EQ(state().modes.modeFrequency[0], 40.0);
  }
}

// Half spectra: a pole within one half-width of a stronger mode goes (omaPoleOverlap). A mode
// that does not decay of its own (damping 0) goes in either way: of a half spectrum it is the
// estimate's error, of FRFs the fit following the noise.
TEST_F(Screening, HalfSpectraTakeWiderPoleOverlapAndNoWayAnUndampedMode) {
  for (const bool half : {false, true}) {
    state().spectra.omaWay = half ? 1 : 0;
    setModes({{40.0, 0.01, shapeA}, {40.3, 0.01, scaled(shapeB, 0.5)}});
    screen();
    EXPECT_EQ(state().modes.modeCount, half ? 1 : 2) << half;
    setModes({{40.0, 0.01, shapeA}, {70.1, 0.0, scaled(shapeB, 0.01)}});
    screen();
    EXPECT_EQ(frequencies(), std::vector<double>{40.0}) << half;
  }
  state().flags.permitInteraction = 1;
  setModes({{40.0, 0.01, shapeA}, {70.1, 0.0, scaled(shapeB, 0.01)}});
  screen();
  ASSERT_EQ(fixture.ui.questions().size(), 1u);
  EXPECT_EQ(fixture.ui.questions()[0],
            "The mode whose frequency is 70.10Hz does not decay (damping 0) and will be deleted?");
}

// Half spectra: a broad mode beside a strong one that makes only a small share of the
// measured peak it sits in follows the estimate's error and goes (omaPeakShare); a weak mode
// on a peak of its own, and a mode that shares its pole with another, stay.
TEST_F(Screening, HalfSpectraDeleteAModeWithASmallShareOfItsPeak) {
  fixture.synthesize({{40.0, 0.01, shapeA},
                      {60.0, 0.01, scaled(shapeB, 0.05)},
                      {80.0, 0.01, scaled(shapeA, 0.8)},
                      {80.05, 0.01, scaled(shapeC, 0.2)}});
  const std::vector<ListedMode> list = {{40.0, 0.01, shapeA},
                                        {43.0, 0.05, scaled(shapeC, 0.05)},
                                        {60.0, 0.01, scaled(shapeB, 0.05)},
                                        {80.0, 0.01, scaled(shapeA, 0.8)},
                                        {80.05, 0.01, scaled(shapeC, 0.2)}};
  state().settings.omaPoleOverlap = 0;
  state().settings.poleOverlap = 0;
  struct Case {
    bool halfSpectra;
    double share;
    std::vector<double> kept;
  };
  const std::vector<double> all = {40.0, 43.0, 60.0, 80.0, 80.05};
  for (const Case& c :
       {Case{true, 0.3, {40.0, 60.0, 80.0, 80.05}}, Case{true, 0.0, all}, Case{false, 0.3, all}}) {
    state().spectra.omaWay = c.halfSpectra ? 1 : 0;
    state().settings.omaPeakShare = c.share;
    setModes(list);
    screen();
    EXPECT_EQ(frequencies(), c.kept) << c.halfSpectra << " " << c.share;
  }
  state().spectra.omaWay = 1;
  state().settings.omaPeakShare = 0.3;
  state().flags.permitInteraction = 1;
  setModes(list);
  screen();
  ASSERT_EQ(fixture.ui.questions().size(), 1u);
  EXPECT_TRUE(fixture.ui.questions()[0].starts_with(
      "The mode whose frequency is 43.00Hz will be deleted for its response 0."))
      << fixture.ui.questions()[0];
  EXPECT_TRUE(fixture.ui.questions()[0].ends_with(
      " of the measured half spectra at its peak (where their estimation error is known: of that "
      "error over its half-power band) less than 0.30?"));

  // Where the half spectra's estimation error is known, the modes are measured against it
  // instead of their share: far above a small error the broad 43 Hz mode stays, and under an
  // error as large as the peaks themselves none but the last mode left is told from it.
  state().flags.permitInteraction = 0;
  double peak = 0;
  for (int row = 0; row < fixture.rows(); ++row)
    for (int k = 0; k < state().spectra.lineCount; ++k)
      peak = std::max(peak, std::norm(Complex(state().spectra.frfRe[row][k],
                                              state().spectra.frfIm[row][k])));
  for (const auto& [variance, kept] :
       {std::pair{1e-9 * peak, all}, std::pair{10 * peak, std::vector<double>{40.0}}}) {
    state().spectra.errorVariance = allocMatrix(fixture.rows(), state().spectra.lineCount);
    for (int row = 0; row < fixture.rows(); ++row)
      for (int k = 0; k < state().spectra.lineCount; ++k)
        state().spectra.errorVariance[row][k] = variance;
    setModes(list);
    screen();
    EXPECT_EQ(frequencies(), kept) << variance / peak;
  }
}

// Two modes whose constants grew a hundred thousand times and cancel each other in the
// measured response (here the response of the 30 Hz mode alone): relative to the strongest
// mode the true mode looks weak; relative to the measured spectra it keeps its own energy.
TEST_F(Screening, ModesThatCancelEachOtherLeaveTheTrueModeItsEnergy) {
  fixture.synthesize({{30.0, 0.01, shapeA}});
  const std::vector<ListedMode> list = {
      {30.0, 0.01, shapeA}, {80.0, 0.02, scaled(shapeB, 1e5)}, {84.0, 0.02, scaled(shapeC, -1e5)}};
  for (const int measured : {1, 0}) {
    state().settings.energyReferenceMeasured = measured;
    setModes(list);
    screen();
    if (measured != 0) {
      EXPECT_EQ(frequencies(), (std::vector<double>{30.0, 80.0, 84.0}));
      EXPECT_TRUE(nearRelative(state().modes.modeEnergy[0], 1.0, 0.05));
      EXPECT_GT(state().modes.modeEnergy[1], 1e4);
    } else {
      EXPECT_EQ(frequencies(), (std::vector<double>{80.0, 84.0}));
    }
  }
}

TEST(PoleCorrelation, IsOneForEqualPolesSymmetricAndFallsWithDistance) {
  EXPECT_TRUE(nearRelative(poleCorrelation(40.0, 0.02, 40.0, 0.02, 512.0), 1.0, 1e-14));
  EXPECT_DOUBLE_EQ(poleCorrelation(40.0, 0.02, 44.0, 0.05, 512.0),
                   poleCorrelation(44.0, 0.05, 40.0, 0.02, 512.0));
  double previous = 1.0;
  for (double other : {40.5, 41.0, 42.0, 44.0}) {
    const double value = poleCorrelation(40.0, 0.02, other, 0.02, 512.0);
    EXPECT_LT(value, previous) << other;
    EXPECT_GE(value, 0.0);
    previous = value;
  }
}

}  // namespace
}  // namespace zor
