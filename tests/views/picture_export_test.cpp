// Pictures of the panes: the packed bitmap, the monochrome BMP file, the saved and copied
// pictures of the views, printing to a PDF file, and the runner's pictures.

#include "views/picture_export.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "cli/analyze.h"
#include "session/commands.h"
#include "support/test_support.h"
#include "views/ccmppara.h"
#include "views/ccmpview.h"
#include "views/compare_plot.h"
#include "views/czorview.h"
#include "views/stabilization_plot.h"
#include "views/view_fixture.h"

namespace zor {
namespace {

using testing::ScratchDir;

// Little-endian, as BMP headers are. The top byte is widened to unsigned before its shift, because
// a promoted int would reach its sign bit at 0x80 and above. Nothing checks the range: the caller
// must know that at + 3 lies inside the block.
std::uint32_t field32(const std::vector<std::uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The chars are converted one by one, and a negative char wraps modulo 256, so a file byte 0xFF
// arrives as 255 and can be compared with header values.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  const std::string text = testing::contents(path);
  return {text.begin(), text.end()};
}

// The bits of the first output row of a monochrome file (the source's bottom row).
std::string firstRowBits(const std::vector<std::uint8_t>& bmp, int width) {
  // The pixels begin at byte 62: 14 bytes of file header, 40 of info header and two 4-byte colour
  // entries. The leftmost pixel is the highest bit, so x = 10 reads byte 63 with mask 0x20. A '1'
  // stands for white, the second colour entry.
  std::string bits;
  for (int x = 0; x < width; ++x) bits += (bmp[62 + x / 8] & (0x80 >> (x % 8))) != 0 ? '1' : '0';
  return bits;
}

// Eight pixels in a row: pure white, almost white, black, white, and four whites.
QImage rowImage(QImage::Format format) {
  // Drawn in RGB32 first and then converted, so that each format starts from the same colours.
  // Pixel 1 misses white by one step of blue, which a test against a brightness threshold would
  // let through.
  QImage image(8, 1, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(1, 0, qRgb(255, 255, 254));
  image.setPixel(2, 0, qRgb(0, 0, 0));
  return image.convertToFormat(format);
}

// Runs one row through bitmapToPackedDib and monochromeBmp for each source depth. The two
// RGB32-sized cases and the two 24-bit ones differ in how Qt stores the pixels, yet must give the
// same bits.
TEST(MonochromeBmp, OnlyPureWhiteStaysWhiteAtEveryBitCount) {
  const struct {
    QImage::Format format;
    int bits;
  } cases[] = {{QImage::Format_RGB32, 32},  {QImage::Format_ARGB32, 32},
               {QImage::Format_RGB888, 24}, {QImage::Format_BGR888, 24},
               {QImage::Format_RGB555, 16}, {QImage::Format_Indexed8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    QImage image = rowImage(c.format);
    // Five bits a colour turn both 254 and 255 into 31. 0x7FFE has blue at 30 with red and green
    // at 31, the nearest colour to white that this format can hold.
    if (c.format == QImage::Format_RGB555) {
      // 5-5-5 cannot hold (255, 255, 254) apart from white: clear one colour bit instead.
      reinterpret_cast<std::uint16_t*>(image.scanLine(0))[1] = 0x7FFE;
    }
    const auto dib = bitmapToPackedDib(image);
    ASSERT_TRUE(dib.has_value());
    // A packed bitmap has no file header, so its info header starts at byte 0 and the bit count is
    // at 14, not at 28 as in a file.
    EXPECT_EQ((*dib)[14], c.bits);
    const std::vector<std::uint8_t> bmp = monochromeBmp(*dib);
    ASSERT_EQ(bmp.size(), 62u + 4);  // one row of 8 pixels, padded to 4 bytes
    // Pixel 1 (almost white) and pixel 2 (black) give 0, the other six give 1.
    EXPECT_EQ(firstRowBits(bmp, 8), "10011111");
  }
}

// Built by hand, so that the colour table and the packing of two pixels in a byte are known
// exactly. The block is a 40-byte header, 16 entries of 4 bytes and one row padded to 4 bytes. The
// count of used colours stays 0, which in this format means the full table of 16.
TEST(MonochromeBmp, FourBitSourceUsesItsColourTable) {
  // A 4-pixel row of a 4-bit bitmap: entries 1 (white) and 2 (almost white) alternate.
  std::vector<std::uint8_t> dib(40 + 16 * 4 + 4, 0);
  dib[0] = 40;
  dib[4] = 4;   // width
  dib[8] = 1;   // height
  dib[12] = 1;  // planes
  dib[14] = 4;  // bits
  for (int c = 0; c < 3; ++c) dib[40 + 4 * 1 + c] = 255;
  // Entries are stored blue, green, red and a spare byte, so entry 2 becomes (255, 255, 254).
  dib[40 + 4 * 2] = 254;
  dib[40 + 4 * 2 + 1] = dib[40 + 4 * 2 + 2] = 255;
  // The high half of a byte is the left pixel: 0x12 twice gives entries 1, 2, 1, 2 and so the bits
  // 1010. Reading the halves in the wrong order would give 0101.
  dib[40 + 64] = 0x12;
  dib[40 + 65] = 0x12;
  const std::vector<std::uint8_t> bmp = monochromeBmp(dib);
  ASSERT_FALSE(bmp.empty());
  EXPECT_EQ(firstRowBits(bmp, 4), "1010");
}

// A source that already has one bit a pixel skips the conversion: the file is the packed block
// behind a 14-byte file header. The test also covers blocks that must give an empty result instead
// of a file.
TEST(MonochromeBmp, OneBitSourceIsWrittenAsItIs) {
  QImage mono(16, 2, QImage::Format_Mono);
  mono.fill(1);
  const auto dib = bitmapToPackedDib(mono);
  ASSERT_TRUE(dib.has_value());
  const std::vector<std::uint8_t> bmp = monochromeBmp(*dib);
  ASSERT_EQ(bmp.size(), dib->size() + 14);
  EXPECT_EQ(field32(bmp, 2), bmp.size());
  // The offset of the pixels counts from the start of the file: 14 + 40 + two colour entries of 4
  // bytes = 62.
  EXPECT_EQ(field32(bmp, 10), 40u + 2 * 4 + 14);
  EXPECT_TRUE(std::equal(dib->begin(), dib->end(), bmp.begin() + 14));
  EXPECT_FALSE(bitmapToPackedDib(mono, 1).has_value());  // compressed bitmaps are not made
  // Twenty bytes cannot hold even the 40-byte info header.
  EXPECT_TRUE(monochromeBmp(std::vector<std::uint8_t>(20, 0)).empty());
  // A header whose sizes the block does not hold, however large they are.
  std::vector<std::uint8_t> lying(*dib);
  // Bytes 8 to 11 are the height, here 0x7FFFFFFF. With rows of 4 bytes the pixels would need
  // 0x1FFFFFFFC bytes, more than 32 bits can count, so a size check done in 32 bits would work on
  // a wrapped number.
  lying[8] = lying[9] = lying[10] = 0xFF;
  lying[11] = 0x7F;
  EXPECT_TRUE(monochromeBmp(lying).empty());
}

// The extension is matched without regard to case, but the chosen spelling is kept. An unknown
// extension such as ".jpg" stays and gets ".bmp" after it, a lone final dot is not doubled, and a
// dot in a folder's name does not count as an extension.
TEST(PicturePath, TheExtensionNamesTheFormatOrBmpIsAdded) {
  const struct {
    const char* chosen;
    const char* path;
    PictureFormat format;
  } cases[] = {
      {"/tmp/a/plate#Compare.bmp", "/tmp/a/plate#Compare.bmp", PictureFormat::bmp},
      {"/tmp/a/picture.BMP", "/tmp/a/picture.BMP", PictureFormat::bmp},
      {"/tmp/a/picture", "/tmp/a/picture.bmp", PictureFormat::bmp},
      {"/tmp/a/picture.", "/tmp/a/picture.bmp", PictureFormat::bmp},
      {"/tmp/a/picture.png", "/tmp/a/picture.png", PictureFormat::png},
      {"/tmp/a/picture.Png", "/tmp/a/picture.Png", PictureFormat::png},
      {"/tmp/a/picture.jpg", "/tmp/a/picture.jpg.bmp", PictureFormat::bmp},
      {"/tmp/a.b/picture", "/tmp/a.b/picture.bmp", PictureFormat::bmp},
  };
  for (const auto& c : cases) {
    const PicturePath file = picturePathOf(c.chosen);
    EXPECT_EQ(file.path, c.path) << c.chosen;
    EXPECT_EQ(file.format, c.format) << c.chosen;
  }
  // The name is appended directly to the test's path, which brings its own '#'. The last argument
  // picks the language: 1 English, 0 Chinese.
  EXPECT_EQ(defaultPictureName("/t/p#", PictureKind::optimization, 1), "/t/p#Optimization.bmp");
  EXPECT_EQ(defaultPictureName("/t/p#", PictureKind::optimization, 0), "/t/p#优化及自动化分析.bmp");
  EXPECT_EQ(defaultPictureName("/t/p#", PictureKind::compare, 0), "/t/p#比较.bmp");
}

// The analysed plate in the two views, linked as the frame links them; made once.
class ViewPictureTest : public testing::GuiTest {
 protected:
  // Members are destroyed in reverse order, so compare, which points at the other two, goes first.
  // Keep it declared last.
  struct Views {
    CZORView analysis;
    CCMPPara panel;
    CCMPView compare;
  };
  // The application comes before the views, since Qt widgets cannot be made without one. The
  // outcome of the analysis is kept in ok and checked in SetUp, so a failed analysis fails each
  // test of the suite. The links between the views are set before initialUpdate.
  static void SetUpTestSuite() {
    testing::application();
    views = new Views;
    ok = testing::analysePlate(views->analysis.editableState(), host);
    views->compare.optimizationView = &views->analysis;
    views->compare.parameterPanel = &views->panel;
    views->panel.compareView = &views->compare;
    views->panel.initialUpdate(host);
    views->compare.resize(900, 500);
    views->analysis.resize(900, 500);
  }
  static void TearDownTestSuite() {
    delete views;
    views = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test's body, so no test draws a plate whose
  // analysis failed.
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(ok);
  }
  // The tests' dialogs hold their locals: none outlives its test.
  void TearDown() override {
    // The replacement answers with an empty name, which the save command takes as a cancelled
    // dialog.
    for (PageCommands* commands : {&analysis.pageCommands(), &compare.pageCommands()}) {
      commands->chooseFile = [](const QString&, int) { return QString(); };
      commands->showMessage = [](const QString&) {};
    }
  }
  // Shared by all tests of the suite: whatever a test changes in the views or their state, it must
  // put back for the next one.
  static inline Views* views = nullptr;
  static inline HostContext host;
  static inline bool ok = false;
  // Bound when each test's fixture is constructed, by following views, so SetUpTestSuite must have
  // run by then.
  CZORView& analysis = views->analysis;
  CCMPView& compare = views->compare;
};

// Reads the saved file field by field. The page has 1280 x 900 pixels whatever the size of the
// view, which is 900 x 500 here.
TEST_F(ViewPictureTest, SavedComparePictureIsTheMonochromeBitmapOfThePage) {
  ScratchDir folder;
  QString proposed;
  const std::string chosen = folder.file("compare");  // no extension: ".bmp" is added
  compare.pageCommands().chooseFile = [&](const QString& defaultName, int) {
    proposed = defaultName;
    return QString::fromStdString(chosen);
  };
  compare.runCommand(command::savePicture);
  EXPECT_EQ(proposed.toStdString(), analysis.state().test.testPath + "Compare.bmp");
  const std::vector<std::uint8_t> bmp = fileBytes(chosen + ".bmp");
  // A row of 1280 pixels takes 160 bytes, already a multiple of 4, so it has no padding: 62 + 160
  // * 900 = 144062 bytes.
  ASSERT_EQ(bmp.size(), 62u + 160 * 900);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(field32(bmp, 2), 62u + 160 * 900);
  EXPECT_EQ(field32(bmp, 10), 62u);
  EXPECT_EQ(field32(bmp, 14), 40u);
  EXPECT_EQ(field32(bmp, 18), 1280u);
  EXPECT_EQ(field32(bmp, 22), 900u);
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 1);
  EXPECT_EQ(field32(bmp, 30), 0u);
  EXPECT_EQ(field32(bmp, 34), 160u * 900);
  // The colour table follows the headers at 14 + 40 = 54. Black is entry 0 and white entry 1, so a
  // byte of eight white pixels is 0xFF.
  EXPECT_EQ(field32(bmp, 54), 0u);           // black
  EXPECT_EQ(field32(bmp, 58), 0x00FFFFFFu);  // white
  // The page holds black drawing on white.
  const auto black =
      std::count_if(bmp.begin() + 62, bmp.end(), [](std::uint8_t b) { return b != 0xFF; });
  // These are bytes with at least one black pixel, not pixels. The lower bound rules out an empty
  // page, the upper one (72000 bytes) a page that came out mostly black or inverted.
  EXPECT_GT(black, 1000);
  EXPECT_LT(black, 160 * 900 / 2);
}

// The 1-bit file keeps only pure white: the page for it is drawn in pure black and white, its
// texts (the Chinese ones too) unsmoothed and its icons thresholded, so that nothing turns
// into black blots.
TEST_F(ViewPictureTest, TheBlackAndWhitePageHoldsOnlyBlackAndWhite) {
  // Neither of the icon's colours is black or white, so an icon drawn without the threshold would
  // show up in the count of grey pixels.
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(QColor(40, 80, 160));
  for (int x = 4; x < 28; ++x) icon.setPixelColor(x, 16, QColor(255, 220, 60));
  AnalysisState& state = analysis.editableState();
  // The state belongs to the whole suite, so the language is remembered here and put back at the
  // end.
  const int english = state.test.englishUi;
  for (const int language : {1, 0}) {
    state.test.englishUi = language;
    PlotLook look = lookOf(HostColors{}, true);
    look.icon = look.footerIcon = icon;
    for (CommandTarget* view :
         {static_cast<CommandTarget*>(&analysis), static_cast<CommandTarget*>(&compare)}) {
      // Both views offer the same drawPage arguments but are reached here as CommandTarget, so the
      // lambda picks the concrete view by its address.
      const PageDrawing draw = [&](QPainter& painter, const Edges& client, PlotTarget target,
                                   const PlotLook& pageLook, int height) {
        if (view == &analysis) {
          analysis.drawPage(painter, client, target, pageLook, height);
        } else {
          compare.drawPage(painter, client, target, pageLook, height);
        }
      };
      const QImage page = renderPicture(draw, look, true);
      // "grey" counts every pixel that is neither pure black nor pure white, coloured ones too.
      int grey = 0, black = 0;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
          // The mask drops the alpha byte: opaque black, 0xFF000000, becomes 0.
          const QRgb pixel = page.pixel(x, y) & 0xFFFFFF;
          black += pixel == 0 ? 1 : 0;
          grey += pixel != 0 && pixel != 0xFFFFFF ? 1 : 0;
        }
      EXPECT_EQ(grey, 0) << "language " << language;
      EXPECT_GT(black, 1000) << "language " << language;
    }
  }
  // Only EXPECTs stand before this line, so a failed check does not leave the function with the
  // language changed.
  state.test.englishUi = english;
}

// On a pane of the compare view's least height the column right of the plot, whose last lines
// are the picked pole's frequency and damping, ends above the axis labels under the plot.
TEST_F(ViewPictureTest, TheReadOutsOfAShortPaneEndAboveTheAxisLabels) {
  const AnalysisState& state = analysis.state();
  ASSERT_TRUE(hasDiagram(state.stabilization));
  // The picked pole is the first of the last row. That row must have one, or the read-outs under
  // test would have no pole to show.
  const int row = stabilizationRows - 1;
  ASSERT_GT(state.stabilization.diagram.poleCount[row], 0);
  CompareWindow window;
  window.takeBand(state.band, state.spectra.lineCount);
  ASSERT_TRUE(window.fitTo(state.spectra.lineCount));
  const QSize pane(900, comparePaneLeastHeight);
  const Edges p = screenPlotRect(pane.width(), pane.height());
  const PlotLook look = lookOf(HostColors{}, false);  // no icon
  const CompareSelection selection;
  const ComparePicture picture = computeComparePicture(state, selection, window);
  // The same check runs on both pages; each is drawn in Chinese or English as the shared state
  // says.
  const std::function<void(QPainter&)> pages[] = {
      [&](QPainter& painter) {
        drawStabilizationPage(painter, {0, 0, pane.width(), pane.height()}, PlotTarget::screen,
                              look, state, window, {row, 0}, 0);
      },
      [&](QPainter& painter) {
        drawComparePage(painter, {0, 0, pane.width(), pane.height()}, PlotTarget::screen, look,
                        state, selection, window, picture, 0);
      }};
  for (const auto& draw : pages) {
    QImage image(pane, QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter);
    // Drawing is finished before the pixels are read.
    painter.end();
    // Right of the "(Hz)" label and below the plot nothing but the pane's background.
    const QRgb background = image.pixel(pane.width() - 1, pane.height() - 1);
    // The corner pixel stands for the background. Counting starts 2 pixels below the plot's edge
    // and 45 to the right of it, which leaves out the frame and the "(Hz)" label.
    int drawn = 0;
    for (int y = p.bottom + 2; y < pane.height(); ++y)
      for (int x = p.right + 45; x < pane.width(); ++x) drawn += image.pixel(x, y) != background;
    EXPECT_EQ(drawn, 0);
  }
}

// A click on the stabilization page: on a pole it adds that pole, on a mode's line between
// the rows it takes that mode out, beside a column without a mode it adds the column, and
// outside the plot or far from every pole it does nothing.
TEST_F(ViewPictureTest, AClickOnTheStabilizationPageNamesTheEditItMakes) {
  // The clicks are computed from the same plot rectangle and window that diagramClick gets, so the
  // expected positions follow the layout and no pixel is written down as a constant.
  const AnalysisState& state = analysis.state();
  ASSERT_TRUE(hasDiagram(state.stabilization));
  ASSERT_GT(state.modes.modeCount, 0);
  CompareWindow window;
  window.wholeSpectrum(state.spectra.lineCount);
  ASSERT_TRUE(window.fitTo(state.spectra.lineCount));
  const Edges p = screenPlotRect(1600, 500);
  const StabilizationDiagram& diagram = state.stabilization.diagram;
  const double step = state.spectra.frequencyStep;
  auto x = [&](double f) { return frequencyX(f, step, window, p); };
  // Halfway between rows 4 and 5, so a click at this height is off the rows and only its column
  // decides.
  const int between = (stabilizationRowY(4, p) + stabilizationRowY(5, p)) / 2;
  auto nearestModeX = [&](int at) {
    // Larger than any distance on a pane 1600 wide; it is what comes back when there are no modes,
    // and so counts as far away.
    int best = 1 << 20;
    for (int r = 0; r < state.modes.modeCount; ++r)
      best = std::min(best, std::abs(x(state.modes.modeFrequency[r]) - at));
    return best;
  };

  const int row = 6;
  ASSERT_GT(diagram.poleCount[row], 0);
  // Two pixels off in both directions: a near hit must still name the pole.
  const DiagramClick onPole = diagramClick(
      state, window, p, {x(diagram.frequency[row][0]) + 2, stabilizationRowY(row, p) - 2});
  EXPECT_EQ(onPole.kind, DiagramClick::Kind::addPole);
  EXPECT_EQ(onPole.pole.row, row);
  EXPECT_EQ(onPole.pole.index, 0);

  const int mode = state.modes.modeCount / 2;
  const DiagramClick onLine =
      diagramClick(state, window, p, {x(state.modes.modeFrequency[mode]) + 1, between});
  EXPECT_EQ(onLine.kind, DiagramClick::Kind::removeMode);
  EXPECT_EQ(onLine.mode, mode);

  // A pole of a row whose column no mode has, between the rows.
  bool columnSeen = false;
  for (int r = 0; r < stabilizationRows && !columnSeen; ++r)
    for (int k = 0; k < diagram.poleCount[r] && !columnSeen; ++k) {
      const int at = x(diagram.frequency[r][k]);
      // A column within 10 pixels of a mode is passed over, because a click there could be taken
      // for the mode's line and ask for its removal.
      if (nearestModeX(at) <= 10) continue;
      const DiagramClick beside = diagramClick(state, window, p, {at + 2, between});
      EXPECT_EQ(beside.kind, DiagramClick::Kind::addColumn);
      EXPECT_NEAR(beside.frequency, diagram.frequency[r][k], beside.tolerance);
      // The click's frequency and tolerance are handed on to columnPole, which must find at least
      // one pole with them; otherwise the click would name a column that cannot be added.
      EXPECT_GT(columnPole(state.stabilization, beside.frequency, beside.tolerance).poles, 0);
      columnSeen = true;
    }
  // Without this the test would pass unnoticed on a diagram where each column has a mode.
  EXPECT_TRUE(columnSeen);

  EXPECT_EQ(diagramClick(state, window, p, {p.left - 5, between}).kind, DiagramClick::Kind::none);
  EXPECT_EQ(diagramClick(state, window, p, {p.right + 20, between}).kind, DiagramClick::Kind::none);
}

// The extension alone switches the format: the same command that writes black and white for ".bmp"
// writes colour here, at the same 1280 x 900 pixels.
TEST_F(ViewPictureTest, APngNameSavesThePageAsAPngInColour) {
  ScratchDir folder;
  const std::string chosen = folder.file("compare.png");
  compare.pageCommands().chooseFile = [&](const QString&, int) {
    return QString::fromStdString(chosen);
  };
  compare.runCommand(command::savePicture);
  const std::vector<std::uint8_t> bytes = fileBytes(chosen);
  ASSERT_GT(bytes.size(), 8u);
  // A PNG file starts with a byte that is not text, followed by these three letters.
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  const QImage saved(QString::fromStdString(chosen));
  ASSERT_EQ(saved.size(), QSize(1280, 900));
  // The plot's fill, not black on white only: the page is in the window's colours.
  bool coloured = false;
  // Every seventh pixel in both directions is enough: about 23,600 samples instead of 1,152,000,
  // and the search stops at the first pixel whose red, green and blue differ.
  for (int y = 0; y < saved.height() && !coloured; y += 7)
    for (int x = 0; x < saved.width() && !coloured; x += 7) {
      const QColor pixel = saved.pixelColor(x, y);
      coloured = pixel.red() != pixel.green() || pixel.green() != pixel.blue();
    }
  EXPECT_TRUE(coloured);
}

TEST_F(ViewPictureTest, PictureThatCannotBeWrittenIsReported) {
  QString shown;
  analysis.pageCommands().chooseFile = [](const QString&, int) {
    return QStringLiteral("/nonexistent-folder/picture.bmp");
  };
  analysis.pageCommands().showMessage = [&](const QString& text) { shown = text; };
  analysis.runCommand(command::savePicture);
  EXPECT_EQ(shown,
            QStringLiteral("The picture cannot be written to /nonexistent-folder/picture.bmp."));
  // Cleared so that the last check sees only what the cancelled save does: an empty name writes
  // nothing and shows no message.
  shown.clear();
  analysis.pageCommands().chooseFile = [](const QString&, int) { return QString(); };  // cancel
  analysis.runCommand(command::savePicture);
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ViewPictureTest, BothViewsPrintAPdfPage) {
  for (CommandTarget* view :
       {static_cast<CommandTarget*>(&analysis), static_cast<CommandTarget*>(&compare)}) {
    for (int id : {command::print, command::directPrint, command::printPreview, command::printSetup,
                   command::copyPicture, command::savePicture})
      EXPECT_TRUE(view->handlesCommand(id)) << id;
    // Opening a test is not a page command, and the views must leave it unclaimed.
    EXPECT_FALSE(view->handlesCommand(command::openTest));
  }
  ScratchDir folder;
  for (PageCommands* commands : {&analysis.pageCommands(), &compare.pageCommands()}) {
    const std::string pdf = folder.file(commands == &analysis.pageCommands() ? "a.pdf" : "c.pdf");
    // printTo is called directly with a printer set up here, so no print dialog opens; the output
    // goes to a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(commands->printTo(printer));
    const std::string text = testing::contents(pdf);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    // In a PDF the page tree's /Count gives the number of pages.
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
    EXPECT_GT(text.size(), 5000u);
  }
}

TEST_F(ViewPictureTest, CopiedPictureHasTheScreensSizeAndColours) {
  // Copying takes the view's own size, 900 x 500 from SetUpTestSuite, where saving uses the fixed
  // page size.
  compare.runCommand(command::copyPicture);
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), compare.size());
  // Close to the corner, outside the plot, where the first host colour fills the background.
  EXPECT_EQ(QColor(copied.pixel(5, 5)), hostColor(defaultHostColors[0]));
}

// Runs the built program as a separate process, so the exit code and the files in the folder are
// all the test can see of it.
TEST(RunnerPictures, AnalyzeWritesTheViewsPicturesIntoTheFolder) {
  ScratchDir folder;
  const std::string command = std::string(ZOR_EXE) + " analyze " + testing::plateTest() +
                              " --pictures " + folder.file("pictures") + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  testing::application();
  for (const char* name : {"plate#Optimization", "plate#Compare", "plate#Stabilization"}) {
    SCOPED_TRACE(name);
    const std::string stem = folder.file(std::string("pictures/") + name);
    // The ".bmp" is the 1-bit page of 144062 bytes; the ".png" beside it holds the same page size
    // in colour.
    EXPECT_EQ(std::filesystem::file_size(stem + ".bmp"), 62u + 160 * 900);
    const QImage png(QString::fromStdString(stem + ".png"));
    ASSERT_EQ(png.size(), QSize(1280, 900));
    EXPECT_EQ(QColor(png.pixel(1270, 5)), hostColor(defaultHostColors[0]));  // screen colours
  }
}

// The last argument of analyzeTest is the picture writer. Passing nullptr while a folder is asked
// for must return 2 and say why in the log.
TEST(RunnerPictures, WithoutAWriterTheOptionIsRefused) {
  AnalyzeOptions options;
  options.testFile = testing::plateTest();
  options.picturesFolder = "/tmp/unused";
  char* text = nullptr;
  size_t length = 0;
  // The stream allocates text itself. Both text and length are valid only after a flush or close,
  // so the log is closed before it is read, and the buffer is the caller's to free.
  std::FILE* log = open_memstream(&text, &length);
  EXPECT_EQ(analyzeTest(options, stdout, log, nullptr), 2);
  std::fclose(log);
  EXPECT_NE(std::string(text, length).find("without the views"), std::string::npos);
  std::free(text);
}

}  // namespace
}  // namespace zor
