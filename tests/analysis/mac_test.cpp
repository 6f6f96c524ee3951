#include "analysis/mac.h"

#include <gtest/gtest.h>

#include "analysis/mode_shapes.h"
#include "simulation/structure_models.h"
#include "tests/analysis/shape_fixture.h"

namespace zor {
namespace {

using testing::Complex;
using testing::ShapeFixture;
using testing::TestMode;

TEST(Mac, ScaledShapesMatchOrthogonalOnesDoNotAndEmptyOrZeroShapesGiveZero) {
  const ComplexShape shape = {{1, 0.5}, {-2, 0.1}, {0.3, -1}};
  ComplexShape scaled;
  for (Complex value : shape) scaled.push_back(Complex(-0.3, 2.5) * value);
  EXPECT_NEAR(modalAssurance(shape, scaled), 1.0, 1e-15);
  EXPECT_LE(modalAssurance(shape, scaled), 1.0);
  EXPECT_NEAR(modalAssurance({{1, 0}, {1, 0}}, {{1, 0}, {-1, 0}}), 0.0, 1e-15);
  // A real shape against its own quarter-turned copy is still the same shape.
  EXPECT_NEAR(modalAssurance({{1, 0}, {2, 0}}, {{0, 1}, {0, 2}}), 1.0, 1e-15);
  EXPECT_EQ(modalAssurance({}, shape), 0.0);
  EXPECT_EQ(modalAssurance({{0, 0}, {0, 0}}, shape), 0.0);
  const MacMatrix mac = macMatrix({shape, scaled}, {shape});
  ASSERT_EQ(mac.size(), 2u);
  ASSERT_EQ(mac[1].size(), 1u);
  EXPECT_NEAR(mac[1][0], 1.0, 1e-15);
}

// The beam's modes fitted from their FRFs: the AutoMAC of the fitted shapes is near the
// identity, and the same mode listed twice (at poles 0.05 % below and above it) shows as a pair
// of near-equal shapes.
TEST(Mac, AutoMacOfTheFittedBeamIsNearTheIdentityAndADoubledModeShowsAsOne) {
  const StructureModel beam = makeBeamModel(9, 0.01, 200);
  ASSERT_GE(beam.modes.size(), 4u);
  ShapeFixture fixture(2, beam.pointCount, 1025, 0.25);
  ASSERT_TRUE(fixture.ok);
  std::vector<TestMode> modes;
  for (const StructureMode& mode : beam.modes) {
    TestMode test{mode.frequency, mode.damping, {}, {{1, 0}, {0.4, -0.2}}};
    for (int t = 0; t < beam.pointCount; ++t) test.shape.push_back(complexShape(mode, t));
    modes.push_back(test);
  }
  fixture.synthesize(modes);
  fixture.selectBand(4, 1000);
  AnalysisState& state = *fixture.state;
  ASSERT_TRUE(estimateModeShapes(state.inputs(), state.modes.modeCount,
                                 state.modes.modeFrequency.data(), state.modes.modeDamping.data(),
                                 state.fit, currentShapes(state.fit), fixture.ui));
  std::vector<int> order;
  for (int m = 0; m < state.modes.modeCount; ++m) order.push_back(m);
  const std::vector<MacMatrix> perInput =
      autoMac(state.fit, order, beam.pointCount, state.test.inputCount);
  ASSERT_EQ(perInput.size(), 2u);
  for (const MacMatrix& mac : perInput)
    for (size_t a = 0; a < order.size(); ++a)
      for (size_t b = 0; b < order.size(); ++b)
        if (a == b)
          EXPECT_NEAR(mac[a][b], 1.0, 1e-12);
        else
          EXPECT_LT(mac[a][b], 0.05) << a << ", " << b;

  // The second mode doubled, the list refitted.
  const double second = state.modes.modeFrequency[1];
  state.modes.modeFrequency[1] = second * 0.9995;
  state.modes.append(second * 1.0005, state.modes.modeDamping[1]);
  for (int i = 0; i < 2; ++i) {
    state.fit.participationRe[i][state.modes.modeCount - 1] = state.fit.participationRe[i][1];
    state.fit.participationIm[i][state.modes.modeCount - 1] = state.fit.participationIm[i][1];
  }
  ASSERT_TRUE(estimateModeShapes(state.inputs(), state.modes.modeCount,
                                 state.modes.modeFrequency.data(), state.modes.modeDamping.data(),
                                 state.fit, currentShapes(state.fit), fixture.ui));
  order.push_back(state.modes.modeCount - 1);
  const MacMatrix doubled = autoMac(state.fit, order, beam.pointCount, 2)[0];
  EXPECT_GT(doubled[1][order.size() - 1], 0.95);
}

TEST(Mac, SummaryShapesOfTheOmaWayAreTakenRelativeToTheirReferencePair) {
  // Two modes over three rows; the OMA records of the second summary hold the same shapes
  // scaled and turned by a different reference pair per row, and a row without one.
  ModalSummary classical;
  classical.modeCount = 2;
  classical.frequencies = {10, 20};
  classical.dampings = {0.01, 0.01};
  classical.recordRows = 3;
  classical.records = {{1, 0}, {1, 0}, {2, 0}, {1, 180}, {3, 90}, {0.5, 0}};
  ModalSummary oma = classical;
  oma.waySign = -1;
  oma.recordRows = 4;
  oma.records.clear();
  const double referenceAmplitude[] = {2, 0.5, 4};
  const double referencePhase[] = {30, -60, 10};
  for (int row = 0; row < 3; ++row)
    for (int rank = 0; rank < 2; ++rank) {
      const ModalSummaryRecord& record = classical.record(row, rank);
      oma.records.push_back({record.amplitude * referenceAmplitude[row],
                             record.phase + referencePhase[row], referenceAmplitude[row],
                             referencePhase[row]});
    }
  oma.records.push_back({5, 0, 0, 0});  // row 4: no reference pair
  oma.records.push_back({5, 0, 0, 0});
  const MacMatrix mac = summaryMac(classical, oma);
  ASSERT_EQ(mac.size(), 2u);
  EXPECT_NEAR(mac[0][0], 1.0, 1e-12);
  EXPECT_NEAR(mac[1][1], 1.0, 1e-12);
  EXPECT_LT(mac[0][1], 0.5);
  const std::vector<ComplexShape> shapes = summaryShapes(oma);
  ASSERT_EQ(shapes[0].size(), 4u);
  EXPECT_EQ(shapes[0][3], Complex(0, 0));
}

}  // namespace
}  // namespace zor
