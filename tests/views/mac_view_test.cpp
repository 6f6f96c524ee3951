// The MAC window: the AutoMAC of a simulated beam's results, the MAC against another test's
// results, the value under the mouse, the colour scale and the saved picture.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "support/analysed_beam.h"
#include "views/mac_window.h"
#include "views/view_fixture.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

class MacView : public testing::GuiTest {
 protected:
  static void SetUpTestSuite() {
    folder = new testing::ScratchDir;
    host = new HostContext(testing::analysedBeam(*folder));
  }
  static void TearDownTestSuite() {
    delete host;
    delete folder;
  }
  static TestSummary summary() {
    std::string message;
    std::optional<TestSummary> read = readTestSummary(*host, message);
    EXPECT_TRUE(read.has_value()) << message;
    return read ? *read : TestSummary{};
  }
  static std::string testPath() {
    return makeTestPath(host->dataDirectory, host->testPrefix, host->testName);
  }
  // The largest value off the diagonal and the smallest on it.
  static std::pair<double, double> offAndOn(const MacMatrix& values) {
    double off = 0, on = 1;
    for (size_t r = 0; r < values.size(); ++r)
      for (size_t c = 0; c < values[r].size(); ++c)
        (r == c ? on : off) = r == c ? std::min(on, values[r][c]) : std::max(off, values[r][c]);
    return {off, on};
  }

  static testing::ScratchDir* folder;
  static HostContext* host;
};
testing::ScratchDir* MacView::folder = nullptr;
HostContext* MacView::host = nullptr;

// The beam's modes are sines sampled at its points: the AutoMAC is the identity but for the
// estimates' errors.
TEST_F(MacView, TheAutoMacOfTheBeamIsNearTheIdentity) {
  ShapeMacWindow window(summary(), 1);
  const MacGrid& grid = window.grid();
  EXPECT_TRUE(grid.automac);
  EXPECT_EQ(grid.points, 30);
  ASSERT_GE(grid.values.size(), 5u);
  ASSERT_EQ(grid.values.front().size(), grid.values.size());
  const auto [off, on] = offAndOn(grid.values);
  EXPECT_LT(off, 0.05);
  EXPECT_GT(on, 0.999);
}

// Pointing at a cell names its modes and value below the matrix and frames the cell; leaving
// the cells shows the hint again.
TEST_F(MacView, HoverShowsTheValue) {
  for (const int englishUi : {1, 0}) {
    ShapeMacWindow window(summary(), englishUi);
    window.resize(760, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString hint = window.valueText();
    auto* canvas = window.findChild<QWidget*>(QStringLiteral("macCanvas"));
    const MacLayout layout = macLayout(window.grid(), QRectF(canvas->rect()), canvas->font());
    ASSERT_GT(layout.cell, 10);
    const QPoint cell(static_cast<int>(layout.cells.left() + 2.5 * layout.cell),
                      static_cast<int>(layout.cells.top() + 1.5 * layout.cell));
    testing::sendMouse(canvas, QEvent::MouseMove, cell);
    const MacCell expected{1, 2};
    EXPECT_EQ(window.valueText(), macCellText(window.grid(), expected, englishUi));
    const QString value = QString::number(window.grid().values[1][2], 'f', 3);
    EXPECT_TRUE(window.valueText().endsWith(QStringLiteral("MAC ") + value))
        << window.valueText().toStdString();
    EXPECT_TRUE(window.valueText().contains(englishUi ? QStringLiteral("Mode 2")
                                                      : QStringLiteral("模态 2")));
    testing::sendMouse(canvas, QEvent::MouseMove, {2, 2});
    EXPECT_EQ(window.valueText(), hint);
  }
}

// Another test's results: a beam with noise, as its own test, against this one; a file that is
// no modal summary is refused with a message and the matrix stays.
TEST_F(MacView, AgainstAnotherTestsResults) {
  testing::ScratchDir scratch;
  const HostContext other = testing::analysedBeam(scratch, "noisy", "--noise 0.02");
  const std::string otherSummary =
      makeTestPath(other.dataDirectory, other.testPrefix, other.testName) + ".mds";
  ShapeMacWindow window(summary(), 1);
  QStringList messages;
  window.showMessage = [&](const QString& text) { messages << text; };
  QString chosen = QString::fromStdString(otherSummary);
  window.chooseOpenFile = [&](const QString&, const QString&, const QString&) { return chosen; };
  window.findChild<QPushButton*>(QStringLiteral("macChooseOther"))->click();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  const MacGrid& grid = window.grid();
  EXPECT_FALSE(grid.automac);
  EXPECT_EQ(grid.points, 30);
  // The modes the two found alike stand on the diagonal.
  ASSERT_GE(grid.values.size(), 3u);
  ASSERT_GE(grid.values.front().size(), 3u);
  for (size_t m = 0; m < 3; ++m) EXPECT_GT(grid.values[m][m], 0.99) << m;
  auto* compare = window.findChild<QComboBox*>(QStringLiteral("macCompare"));
  ASSERT_EQ(compare->count(), 2);
  EXPECT_EQ(compare->currentIndex(), 1);

  chosen = QString::fromStdString(testPath() + ".xyz");
  window.findChild<QPushButton*>(QStringLiteral("macChooseOther"))->click();
  EXPECT_EQ(messages.size(), 1);
  EXPECT_FALSE(window.grid().automac);

  window.showAutoMac();
  EXPECT_TRUE(window.grid().automac);
}

TEST_F(MacView, SavesThePicture) {
  ShapeMacWindow window(summary(), 0);
  window.resize(700, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  testing::ScratchDir out;
  const QString path = QString::fromStdString(out.file("mac.png"));
  window.chooseSaveFile = [&](const QString&, const QString&, const QString&) { return path; };
  window.findChild<QPushButton*>(QStringLiteral("macSavePicture"))->click();
  const QImage picture(path);
  ASSERT_FALSE(picture.isNull());
  // The diagonal is drawn in the colour of 1.
  const QWidget* canvas = window.findChild<QWidget*>(QStringLiteral("macCanvas"));
  const MacLayout layout = macLayout(window.grid(), QRectF(picture.rect()), canvas->font());
  const QPoint corner(static_cast<int>(layout.cells.left() + 3),
                      static_cast<int>(layout.cells.top() + 3));
  EXPECT_EQ(QColor(picture.pixel(corner)), macColour(window.grid().values[0][0]));
}

TEST(MacPlot, ColourScale) {
  EXPECT_EQ(macColour(0), QColor(255, 255, 255));
  EXPECT_EQ(macColour(1), QColor(120, 0, 0));
  EXPECT_EQ(macColour(-1), macColour(0));
  EXPECT_EQ(macColour(2), macColour(1));
  EXPECT_EQ(macColour(std::nan("")), macColour(0));
  // Darker all the way up.
  for (int i = 1; i <= 10; ++i)
    EXPECT_LT(macColour(i / 10.0).lightnessF(), macColour((i - 1) / 10.0).lightnessF());
}

}  // namespace
}  // namespace zor
