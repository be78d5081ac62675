/*
 * Tests the progress window that a ProgressDialog model opens on the Window's UI port, with no
 * board behind it. The fixture builds the program directory, a queue peer and a Window for each
 * test. Each test creates a ProgressDialog, takes the widget from ui.progressWindow() and checks
 * its geometry, texts or button as the model changes. Cancel presses are read back through
 * PollCancel. The window exists only as long as its model does, and the main window's content is
 * disabled for that time.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "feedback/progress_dialog.h"
#include "gui/tests/gui_fixture.h"

namespace vexlor::gui::testing {
namespace {

using vexlor::testing::QueuePeer;

class ProgressWindowTest : public ::testing::Test {
 protected:
  // App() runs in the constructor body, after dir and peer are constructed as members but before
  // the Window is made from them.
  ProgressWindowTest() {
    App();
    w = std::make_unique<Window>(dir, peer);
  }
  ProgramDir dir;
  QueuePeer peer;
  std::unique_ptr<Window> w;
};

TEST_F(ProgressWindowTest, StylesSetHeightButtonAndBar) {
  struct Case {
    int style;
    ProgressHeight height;
    const char* label;
    bool button, bar;
  };
  // Each row gives a style value and what its window must show: height class, button label, and
  // whether the button and the bar take input. For example, style 8 gives the AboveButton height,
  // an empty label, a disabled button and an enabled bar.
  for (Case c : {Case{-1, ProgressHeight::Full, "Ok", true, true},
                 Case{0, ProgressHeight::AboveBar, "", false, false},
                 Case{8, ProgressHeight::AboveButton, "", false, true},
                 Case{14, ProgressHeight::Full, "Cancel", true, true},
                 Case{6, ProgressHeight::Full, "Cancel", true, false},
                 Case{5, ProgressHeight::Full, "Ok", true, false}}) {
    SCOPED_TRACE(c.style);
    // The model is destroyed at the end of each pass, so each style starts from a fresh window.
    ProgressDialog model(w->ui, w->clock, c.style);
    ProgressWindow* p = w->ui.progressWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->parentWidget(), w->window.get());
    EXPECT_EQ(p->heightClass(), c.height);
    EXPECT_EQ(p->height(), p->HeightOf(c.height));
    EXPECT_EQ(p->button()->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(p->button()->isEnabled(), c.button);
    EXPECT_EQ(p->bar()->isEnabled(), c.bar);
    // The main window is disabled while the progress window exists.
    EXPECT_FALSE(w->window->ContentEnabled());
    EXPECT_FALSE(w->Enabled(Control::Download));
  }
  // Every model from the loop is gone by now, so the main window takes input again and no progress
  // window is left.
  EXPECT_TRUE(w->window->ContentEnabled());
  EXPECT_EQ(w->ui.progressWindow(), nullptr);  // destroyed with its model
  ProgressDialog model(w->ui, w->clock, 0);
  ProgressWindow* p = w->ui.progressWindow();
  // The three height classes are strictly ordered, smallest first.
  EXPECT_LT(p->HeightOf(ProgressHeight::AboveBar), p->HeightOf(ProgressHeight::AboveButton));
  EXPECT_LT(p->HeightOf(ProgressHeight::AboveButton), p->HeightOf(ProgressHeight::Full));
  // The text stays whole in the smallest window.
  EXPECT_LE(p->information()->geometry().bottom(), p->height());
}

TEST_F(ProgressWindowTest, TitleCountsStepsAndTextShowsAsTheModelHoldsIt) {
  ProgressDialog model(w->ui, w->clock, 14);
  ProgressWindow* p = w->ui.progressWindow();
  model.SetTitle("Read & Compare");
  EXPECT_EQ(p->windowTitle(), QStringLiteral("Read & Compare"));
  // Setting a range replaces the title with the counter, starting at the range's low end.
  model.SetRange(0, 7, 1, 0);
  EXPECT_EQ(p->windowTitle(), QStringLiteral("0 / 7"));
  model.Step();
  EXPECT_EQ(p->windowTitle(), QStringLiteral("1 / 7"));
  EXPECT_EQ(p->bar()->value(), 1);
  model.SetRange(0, 40, 1, 0);
  // SetRange restarts the count, so the single StepSector step shows 1 rather than 2, and the
  // sector number is appended in brackets.
  model.StepSector(12);
  EXPECT_EQ(p->windowTitle(), QStringLiteral("1 / 40 (Sector Select=12)"));
  // Texts are shown as the model holds them: a report naming a file with an ampersand
  // keeps it.
  model.SetText("ERROR !!    a&b.mhx");
  EXPECT_EQ(p->information()->text(), QStringLiteral("ERROR !!    a&b.mhx"));
  // The CRLF line ends of a report become single newlines in the label.
  model.SetText("ERROR !!    MCU : 05H\r\n No.001 Download error");
  EXPECT_EQ(p->information()->text(),
            QStringLiteral("ERROR !!    MCU : 05H\n No.001 Download error"));
  model.SetIcon(Icon::Error);
  EXPECT_EQ(p->iconKind(), Icon::Error);
}

// A report is read whole, above the bar, with its long device name and command each on one
// line, and can be selected to copy; a short text afterwards gives the room back.
TEST_F(ProgressWindowTest, AReportTextGrowsTheWindowToShowItWhole) {
  // Style 13 is used here only for its starting size, which the short text at the end must bring
  // back.
  ProgressDialog model(w->ui, w->clock, 13);
  ProgressWindow* p = w->ui.progressWindow();
  const QSize small = p->size();
  const std::string device = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string command = "sudo usermod -aG dialout $USER";
  model.SetText("ERROR !!    COM1 = " + device +
                ": permission denied; the user must be in the device's group dialout (" + command +
                ", then log in again)\r\n No.006 Unable to open COM port.");
  QLabel* text = p->information();
  // The label is at least as tall as its wrapped text needs, so no line is cut.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  EXPECT_LT(text->geometry().bottom(), p->bar()->geometry().top());
  EXPECT_LT(p->bar()->geometry().bottom(), p->button()->geometry().top());
  EXPECT_LE(p->button()->geometry().bottom(), p->height());
  EXPECT_LE(text->geometry().right(), p->width());
  const QFontMetrics fm(text->font());
  // Each unbreakable piece (the device path and the command) fits the label's width, so neither is
  // wrapped mid-word.
  EXPECT_GE(text->width(), fm.horizontalAdvance(QString::fromStdString(device)));
  EXPECT_GE(text->width(), fm.horizontalAdvance(QString::fromStdString(command)));
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  model.SetText("Programming");
  EXPECT_EQ(p->size(), small);
}

// The address lines of a report are aligned with spaces counted for another font: shown in
// a table, their colons share a column; the lines above stay as they are.
TEST_F(ProgressWindowTest, AReportsAddressLinesLineUpTheirColons) {
  ProgressDialog model(w->ui, w->clock, 13);
  ProgressWindow* p = w->ui.progressWindow();
  model.SetText(
      "ERROR !!    MCU : 05H\r\n No.015 Verify error\r\n ErrorAddress : 001234H"
      "\r\n Flash      : 12H\r\n HexFile   : 34H");
  // Three or more aligned address lines switch the label to rich text so they can be laid out as a
  // table.
  ASSERT_EQ(p->information()->textFormat(), Qt::RichText);
  QTextDocument doc;
  doc.setHtml(p->information()->text());
  EXPECT_TRUE(doc.toPlainText().startsWith(
      QStringLiteral("ERROR !!    MCU : 05H\n No.015 Verify error\n")));
  QTextTable* table = nullptr;
  for (QTextFrame* frame : doc.rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable*>(frame))) break;
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows(), 3);
  const char* expected[3][2] = {{"ErrorAddress", "001234H"}, {"Flash", "12H"}, {"HexFile", "34H"}};
  // Reads a table cell's text by selecting from its first to its last cursor position, with
  // non-breaking spaces turned into plain ones and trimmed, so padding does not affect the
  // comparison.
  auto cell = [table](int row, int column) {
    QTextCursor c = table->cellAt(row, column).firstCursorPosition();
    c.setPosition(table->cellAt(row, column).lastCursorPosition().position(),
                  QTextCursor::KeepAnchor);
    return c.selectedText().replace(QChar::Nbsp, QLatin1Char(' ')).trimmed();
  };
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(cell(r, 0), QString::fromLatin1(expected[r][0]));
    EXPECT_EQ(cell(r, 1), QStringLiteral(":"));
    // Each row is split into name, colon and value columns, which lines up the colons whatever the
    // font.
    EXPECT_EQ(cell(r, 2), QString::fromLatin1(expected[r][1]));
  }
  // One such line is nothing to align.
  model.SetText("ERROR !!    x\r\n No.001 Download error\r\n HexFile   : 34H");
  // With a single address line the text stays plain.
  EXPECT_EQ(p->information()->textFormat(), Qt::PlainText);
}

TEST_F(ProgressWindowTest, AWaitNoteSitsBesideTheBarAndTheBarMakesRoom) {
  ProgressDialog model(w->ui, w->clock, 8);
  ProgressWindow* p = w->ui.progressWindow();
  const QRect bar = p->bar()->geometry();
  // A range of 400 steps is set before the wait note is shown.
  model.SetRange(0, 400, 1, 0);
  model.ShowWait(12, 514);
  ASSERT_TRUE(p->note()->isVisible());
  EXPECT_EQ(p->note()->text(), QStringLiteral("12 s of 514 s"));
  EXPECT_LT(p->bar()->geometry().right(), p->note()->geometry().left());
  EXPECT_LE(p->note()->geometry().right(), p->width());
  EXPECT_GE(p->note()->width(), p->note()->sizeHint().width());
  model.SetRange(0, 3, 1, 0);
  // A range of 3 hides the note, and the bar gets back exactly its earlier geometry.
  EXPECT_FALSE(p->note()->isVisible());
  EXPECT_EQ(p->bar()->geometry(), bar);
}

TEST_F(ProgressWindowTest, ACanceledStyleEightWindowShowsTheButtonItWaitsFor) {
  ProgressDialog model(w->ui, w->clock, 8);
  ProgressWindow* p = w->ui.progressWindow();
  // The style 8 window is cut off above the button, so the button is out of sight at first.
  ASSERT_LE(p->height(), p->button()->geometry().top());  // cut above the button
  model.SetText("It was canceled");
  model.SetButtonLabel("OK");
  // A new button label grows the window to show the button and enables it, and a click on it is
  // then reported as a cancel.
  EXPECT_GE(p->height(), p->button()->geometry().bottom());
  EXPECT_TRUE(p->button()->isEnabled());
  Click(p->button());
  EXPECT_TRUE(model.PollCancel());
}

TEST_F(ProgressWindowTest, ButtonEscapeAndCloseBoxArePressesEnterIsNot) {
  ProgressDialog model(w->ui, w->clock, 14);
  ProgressWindow* p = w->ui.progressWindow();
  Click(p->button());
  EXPECT_TRUE(model.PollCancel());
  // PollCancel clears the press once it has reported it.
  EXPECT_FALSE(model.PollCancel());  // reported once
  QTest::keyClick(p, Qt::Key_Escape);
  // Escape counts as a press but does not close the window.
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(model.PollCancel());
  QTest::keyClick(p->button(), Qt::Key_Return);
  QTest::keyClick(p, Qt::Key_Enter);
  EXPECT_FALSE(model.PollCancel());
  // The close box is refused (close() returns false), yet it counts as a press.
  EXPECT_FALSE(p->close());
  EXPECT_TRUE(model.PollCancel());

  // Without the active bit presses are not seen.
  model.SetStyle(8, false, "");
  Click(p->button());
  QTest::keyClick(p, Qt::Key_Escape);
  EXPECT_FALSE(model.PollCancel());
}

}  // namespace
}  // namespace vexlor::gui::testing
