// The loader and kernel exchanges as the commands take them (the protocol object under
// the steps that tell the observer), byte for byte against a scripted board, with the
// window's dialog as the observer so that what the user sees is checked too.
#include <gtest/gtest.h>

#include <vector>

#include "app/writer_dialog.h"
#include "download/board_steps.h"
#include "download/download_sequence.h"
#include "feedback/messages.h"
#include "link/protocol.h"
#include "link/tests/board.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::BusyBoard;
using testing::FakeSerialDevice;
using testing::ScriptedBoard;
using testing::ScriptedUi;
using testing::SerialPeer;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// 512 data bytes and their CRC, high byte first.
Bytes GoodBlock(uint8_t fill = 0x5A) {
  // Every seventh byte holds its own index, so the block is not uniform and one flipped bit
  // changes its CRC.
  Bytes b(512, fill);
  for (size_t i = 0; i < 512; i += 7) b[i] = static_cast<uint8_t>(i);
  const uint16_t crc = BlockCrc(b.data(), 512);
  b.push_back(static_cast<uint8_t>(crc >> 8));
  b.push_back(static_cast<uint8_t>(crc));
  return b;
}

// Joins the parts in order, to build the exact wire traffic a step is expected to write.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

template <class Peer>
class ExchangeWith : public ::testing::Test {
 protected:
  // The fake device is fed by the scripted board on the test clock, and the dialog is both the
  // job's source and its observer. kernelLoaded makes the waits kernel exchanges unless a test
  // clears it. COM1 is opened at 115200.
  ExchangeWith() : device(clock, board), dialog(dir.path(), {}, ui, device, clock) {
    dialog.deviceStart = 0x80000;
    dialog.kernelLoaded = true;
    dialog.link.OpenPort(1, 115200);
  }
  // The steps over a job made from the dialog's state, the dialog observing.
  bool WaitStatus(int seconds, uint8_t command, uint8_t type) {
    // Each helper builds a fresh Job from the dialog, so changes a test makes to the dialog (chip,
    // offset, crystal) reach the next call.
    Job job = dialog.MakeJob();
    return AwaitStatus(job, dialog, seconds, command, type);
  }
  bool WaitStatusQuiet(int seconds, uint8_t command) {
    Job job = dialog.MakeJob();
    return AwaitStatusQuiet(job, dialog, seconds, command);
  }
  bool SendLoaderFrame(uint8_t command, uint32_t a, uint32_t b) {
    Job job = dialog.MakeJob();
    return vexlor::SendLoaderFrame(job, dialog, command, a, b);
  }
  LoadResult LoadKernel(uint32_t loadAddress, const Bytes& image) {
    Job job = dialog.MakeJob();
    // The status-after-data flag comes from the chip's sequence, which is what lets burn-in chips
    // load without the trailing status read.
    return vexlor::LoadKernel(job, dialog, loadAddress, image,
                              SequenceFor(job.traits()).StatusAfterData());
  }
  Reply RequestBlock(uint32_t blockAddress, bool read) {
    Job job = dialog.MakeJob();
    return vexlor::RequestBlock(job, dialog, blockAddress, read);
  }
  BlockSent ProgramBlock(const uint8_t* frame, uint32_t blockAddress, size_t length,
                         uint32_t promptAddress, bool subtractOffset) {
    Job job = dialog.MakeJob();
    return vexlor::ProgramBlock(job, dialog, frame, blockAddress, length, promptAddress,
                                subtractOffset);
  }
  DetailTexts ReadVerifyFailure(bool subtractOffset) {
    Job job = dialog.MakeJob();
    DetailTexts details;
    EXPECT_TRUE(vexlor::ReadVerifyFailure(job, dialog, subtractOffset, &details));
    return details;
  }
  ReadOutcome ReadBlock(uint32_t blockAddress, uint8_t* data512) {
    Job job = dialog.MakeJob();
    return vexlor::ReadBlock(job, dialog, blockAddress, data512);
  }
  // Presses the progress window's button at every message dispatch.
  void PressAlways() {
    // Pressing at every dispatch means Cancel is hit as soon as a step pumps messages. Nothing is
    // pressed while no progress window exists.
    ui.onPump = [this] {
      if (dialog.progress) dialog.progress->Press();
    };
  }
  // Members are built in this order, and the constructor relies on it: clock and board before
  // device, and device and ui before dialog.
  TempDir dir;
  TestClock clock;
  Peer board;
  FakeSerialDevice device;
  ScriptedUi ui;
  WriterDialog dialog;
};

using Exchange = ExchangeWith<ScriptedBoard>;
using BusyTarget = ExchangeWith<BusyBoard>;

// ------------------------------------------------------------------ OpenLink

class OpenLinkTest : public Exchange {
 protected:
  // The RZ60650 section lists three rates for four crystals. The fixture's port is closed so that
  // OpenLink has to open one itself.
  OpenLinkTest() {
    dir.Write("CHIPDEF.INI", "[RZ60650]\r\nBaud=9600,19200,38400\r\nClock=4,8,12,16\r\n");
    dialog.chip.name = "RZ60650";
    dialog.link.CloseLink();
  }
};

TEST_F(OpenLinkTest, OpensTheConfiguredPortAtTheCrystalsRate) {
  // Crystal index 2 selects the third Baud entry, 38400. comIndex is zero-based, so 2 is COM3.
  dialog.crystalIndex = 2;
  dialog.settings.comIndex = 2;
  EXPECT_TRUE(dialog.OpenLink());
  EXPECT_TRUE(dialog.link.IsOpen());
  EXPECT_EQ(device.baud, 38400u);
#ifdef _WIN32
  EXPECT_EQ(device.openedPath, "COM3");  // the port itself
#else
  EXPECT_EQ(device.openedPath, "/dev/ttyS2");
#endif
  EXPECT_EQ(dialog.link.portNumber(), 3);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OpenLinkTest, ShortBaudListIsRefusedWithItsReason) {
  // Crystal index 3 has no fourth Baud entry, so the port is never opened. The reason and the redo
  // request are the two messages shown.
  dialog.crystalIndex = 3;
  EXPECT_FALSE(dialog.OpenLink());
  EXPECT_EQ(device.opens, 1);  // only the fixture's
  EXPECT_FALSE(dialog.link.IsOpen());
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            "ERROR !!    CHIPDEF.INI [RZ60650] Baud has no entry for crystal 4\r\n"
            " No.006 Unable to open COM port.");
  EXPECT_EQ(ui.messages[1].text, "Please redo from download operation");
}

TEST_F(OpenLinkTest, DeviceFailuresNameTheDeviceAndTheReason) {
  // COM1 goes through the mapping. COM2 falls back to the default device on each platform.
  dir.Write("Customize.ini", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
  struct Case {
    PortError error;
    int id;
    int com;
    const char* why;
    const char* detail;
  } cases[] = {
#ifdef _WIN32
      {PortError::CannotOpen, 206, 2, "No such file or directory", "COM2 = COM2: No such file or directory"},
#else
      {PortError::CannotOpen, 206, 2, "No such file or directory", "COM2 = /dev/ttyS1: No such file or directory"},
#endif
      {PortError::CannotOpen, 206, 1, "in use by another program", "COM1 = /dev/ttyUSB0: in use by another program"},
      {PortError::CannotReadSettings, 210, 1, "Inappropriate ioctl for device",
       "COM1 = /dev/ttyUSB0: Inappropriate ioctl for device"},
      {PortError::CannotWriteSettings, 211, 1, "", "COM1 = /dev/ttyUSB0"},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    device.openResult = c.error;
    device.openError = c.why;
    dialog.settings.comIndex = static_cast<uint8_t>(c.com - 1);
    EXPECT_FALSE(dialog.OpenLink()) << c.detail;
    EXPECT_FALSE(dialog.link.IsOpen()) << c.detail;
    ASSERT_EQ(ui.messages.size(), 2u) << c.detail;
    // The first message is the detail line followed by the numbered text for the case's id.
    EXPECT_EQ(ui.messages[0].text,
              std::string("ERROR !!    ") + c.detail + "\r\n" + MessageText(c.id));
    EXPECT_EQ(ui.messages[0].icon, Icon::Exclamation);
  }
}

#ifndef _WIN32  // on Windows COMn is the port itself: nothing to map
TEST_F(Exchange, ALoaderTimeOutOnAnUnmappedSilentPortSaysHowToMapIt) {
  // kernelLoaded false makes this wait part of a download, where the hint on mapping an unanswered
  // default port is given.
  dialog.kernelLoaded = false;  // a download
  EXPECT_FALSE(WaitStatus(3, 0x18, 0x18));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "ERROR !!    COM1 = /dev/ttyS0, the default: COMn is /dev/ttyS{n-1} unless "
            "Customize.ini maps it, e.g. [Ports] COM1=/dev/ttyUSB0\r\n No.003 timeout error");

  // A port the user mapped, or one that has answered, gets the plain time-out.
  for (bool mapped : {true, false}) {
    ui.messages.clear();
    if (mapped) dir.Write("Customize.ini", "[Ports]\r\nCOM1=/dev/ttyS0\r\n");
    dialog.link.OpenPort(1, 115200);
    if (!mapped) {
      // A byte that is no valid answer still counts as the port having answered. So even after
      // Customize.ini is emptied, the plain time-out is shown without the hint.
      board.Push({0x00});  // garbage at the wrong rate is still a sign of life
      dir.Write("Customize.ini", "");
    }
    EXPECT_FALSE(WaitStatus(3, 0x18, 0x18));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.003 timeout error") << mapped;
  }
}
#endif  // _WIN32

// A first sync that gets no boot-loader answer: what came is named (a rate mismatch
// shows as garbage), then every common rate is asked for a kernel or a loader, and the
// port is left at its rate, empty.
TEST_F(Exchange, AFirstSyncWithoutALoaderAnswerNamesWhatCameAndAsksTheOtherRates) {
  dir.Write("Customize.ini", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
  dialog.link.OpenPort(1, 115200);
  dialog.chip.clockLabels = {"10MHz"};
  dialog.crystalIndex = 0;
  // The kernel-or-loader probe written once for each other rate asked.
  const Bytes probe = {0xE8, 0x18, 'V'};
  struct Case {
    const char* name;
    Bytes answer;
    const char* shown;
  } cases[] = {
      {"garbage",
       {0xF8, 0x80, 0x00, 0xF8, 0x80, 0x00, 0x80, 0xF8, 0x80},
       "ERROR !!    MCU : F8H - 9 bytes received on /dev/ttyUSB0 at 115200 baud that are no "
       "boot-loader answer (F8 80 00 F8 80 00 80 F8 ...): does the crystal setting (10MHz) "
       "match the board?\r\n No.001 Download error"},
      {"silence",
       {},
       "ERROR !!    nothing received on /dev/ttyUSB0 at 115200 baud: is the board powered, in "
       "boot mode and reset? Is COM1 the right port?\r\n No.003 timeout error"},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    board.written.clear();
    // The silence case pushes nothing, so the first sync hears no byte at all.
    board.Push(c.answer);
    Job job = dialog.MakeJob();
    // One second at the selected rate, then the other rates are asked. After them the port is
    // reset to 115200 and emptied.
    EXPECT_FALSE(AwaitFirstSync(job, dialog, 1)) << c.name;
    ASSERT_EQ(ui.messages.size(), 1u) << c.name;
    EXPECT_EQ(ui.messages[0].text, c.shown) << c.name;
    // 9600, 19200, 38400 and 57600: the rate that failed is not asked again.
    EXPECT_EQ(board.written, Cat({probe, probe, probe, probe})) << c.name;
    EXPECT_EQ(device.baud, 115200u) << c.name;
  }
}

// ------------------------------------------------------------------ status waits

struct StatusCase {
  // command is what was sent, type selects the numbered error a wrong answer reports, and shown is
  // the exact message expected.
  const char* name;
  uint8_t command, type;
  Bytes answer;
  bool ok;
  const char* shown;  // nullptr: nothing
};

TEST_F(Exchange, WaitStatusJudgesTheAnswer) {
  // 0x31 passes for 0x30, and leading zeros are skipped before 0x11 passes for 0x18. A wrong
  // answer reports No.001 for type 0x30 and No.018 for type 0x20.
  const StatusCase cases[] = {
      {"kernel start", 0x30, 0x30, {0x31}, true, nullptr},
      {"zeros are silence", 0x18, 0x18, {0x00, 0x00, 0x11}, true, nullptr},
      {"wrong answer",
       0x30,
       0x30,
       {0x30},
       false,
       "ERROR !!    MCU : 30H\r\n No.001 Download error"},
      {"erase type", 0x18, 0x20, {0x12}, false, "ERROR !!    MCU : 12H\r\n No.018 Erase error"},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    board.Push(c.answer);
    EXPECT_EQ(WaitStatus(3, c.command, c.type), c.ok) << c.name;
    if (c.shown) {
      ASSERT_EQ(ui.messages.size(), 1u) << c.name;  // severity 1: no redo request
      EXPECT_EQ(ui.messages[0].text, c.shown) << c.name;
    } else {
      EXPECT_TRUE(ui.messages.empty()) << c.name;
    }
  }
  // A wrong status answer leaves the port open, unlike a read failure.
  EXPECT_TRUE(dialog.link.IsOpen());
}

TEST_F(Exchange, WaitStatusTimesOutJustAfterItsLimit) {
  const int64_t t0 = clock.ElapsedUs();
  EXPECT_FALSE(WaitStatus(3, 0x18, 0x18));
  const int64_t took = clock.ElapsedUs() - t0;
  // The limits: more than the 3 s asked for, and no more than 160 ms after it.
  EXPECT_GT(took, 3000000);
  EXPECT_LE(took, 3000000 + 160000);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.003 timeout error");

  // An answer that comes after the limit is still a time-out.
  ui.messages.clear();
  board.Push({0x11}, 3300000);  // from the last exchange, which ended < 160 ms ago
  EXPECT_FALSE(WaitStatus(3, 0x18, 0x18));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("timeout"), std::string::npos);
}

TEST_F(Exchange, WaitStatusAcrossTheTickWrapCountsFromTheWrap) {
  // 4294967000 is 296 below 2^32. The wait must run on past the wrap rather than end early or
  // never end.
  clock.SetTick(4294967000u);
  const int64_t t0 = clock.ElapsedUs();
  EXPECT_FALSE(WaitStatusQuiet(1, 0x18));
  // 296 ms up to the wrap, then the full second counted from it.
  EXPECT_GT(clock.ElapsedUs() - t0, 1296000);
  EXPECT_LT(clock.ElapsedUs() - t0, 1296000 + 200000);
}

TEST_F(Exchange, WaitStatusQuietNeverReports) {
  // A wrong answer and silence both give false with no message. Then a zero is skipped and 0x11
  // passes.
  board.Push({0x12});
  EXPECT_FALSE(WaitStatusQuiet(3, 0x18));
  EXPECT_FALSE(WaitStatusQuiet(1, 0x18));
  board.Push({0x00, 0x11});
  EXPECT_TRUE(WaitStatusQuiet(1, 0x18));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, ReadFailureEndsTheWaitWithOneReport) {
  // The very first read fails. The wait ends well before its limit, reports No.016 and the redo
  // request once, and closes the link.
  device.failReadsAfter = 0;
  const int64_t t0 = clock.ElapsedUs();
  EXPECT_FALSE(WaitStatus(3, 0x18, 0x18));
  EXPECT_LT(clock.ElapsedUs() - t0, 1000000);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.016 COM port read error");
  EXPECT_EQ(ui.messages[1].text, "Please redo from download operation");
  EXPECT_FALSE(dialog.link.IsOpen());
}

// ------------------------------------------------------------------ loader frames

TEST_F(Exchange, LoaderFrameByteByByteThenStatus) {
  board.Push({0x01});
  // Command, both values big-endian, then the low byte of their sum: 0x10 + 0x10 = 0x20. Each byte
  // is its own write call.
  EXPECT_TRUE(SendLoaderFrame(0x00, 0x00100000, 0x1000));
  EXPECT_EQ(board.written, (Bytes{0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x20}));
  EXPECT_EQ(device.writeCalls, 10);

  // Nothing is pushed, so the frame's status wait times out.
  EXPECT_FALSE(SendLoaderFrame(0x40, 0, 0));  // no answer: a time-out
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("timeout"), std::string::npos);
}

TEST_F(Exchange, LoaderFrameStopsAtTheFirstFailedWrite) {
  // Two writes succeed and the third fails. The frame stops there, reporting No.015 and the redo
  // request.
  device.failWritesAfter = 2;
  EXPECT_FALSE(SendLoaderFrame(0x18, 0, 0));
  EXPECT_EQ(device.writeCalls, 3);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.015 COM port write error");
}

TEST_F(Exchange, QuietLoaderChipDoesNotReportStatusFailures) {
  // On RZ60120, a wrong status after a loader frame is returned without a message.
  dialog.chip.name = "RZ60120";
  board.Push({0x55});
  EXPECT_FALSE(SendLoaderFrame(0x00, 0, 0));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, LoadKernelSendsFrameImageAndSum) {
  const Bytes image = {0x10, 0x20, 0xF0, 0xFF};
  // One 0x01 answers the frame, the other answers the sum after the image.
  board.Push({0x01, 0x01});
  EXPECT_EQ(LoadKernel(0x00100000, image), LoadResult::Loaded);
  // Frame sum 0x10 + 0x04 = 0x14. Image sum 0x10 + 0x20 + 0xF0 + 0xFF = 0x21F.
  EXPECT_EQ(board.written, Cat({{0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x14},
                                image,
                                {0x1F}}));  // 0x21F, low byte
  // 10 frame bytes, 4 image bytes and 1 sum byte, each written on its own: 15 calls.
  EXPECT_EQ(device.writeCalls, 15);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, LoadKernelResults) {
  const Bytes image = {1, 2, 3};
  // No answer is queued, so the frame's status wait fails before any image byte goes out.
  EXPECT_EQ(LoadKernel(0, image), LoadResult::FrameRefused);  // the frame was not answered

  ui.messages.clear();
  board.Push({0x01, 0x05});
  EXPECT_EQ(LoadKernel(0, image), LoadResult::Failed);  // wrong answer after the data
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    MCU : 05H\r\n No.001 Download error");
}

TEST_F(Exchange, LoadKernelWithoutStatusAfterTheDataOnTheBurnInChips) {
  // The three burn-in chips read only the frame's answer. The image and its sum are written with
  // no status awaited.
  for (const char* chip : {"RZ4F0100", "RZ4F0110", "RZ4F0120"}) {
    dialog.chip.name = chip;
    board.Push({0x01});
    const int readsBefore = device.readCalls;
    const Bytes image = {1, 2, 3};
    EXPECT_EQ(LoadKernel(0, image), LoadResult::Loaded) << chip;
    EXPECT_EQ(device.readCalls - readsBefore, 1) << chip;  // the frame's answer only
  }
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, LoadKernelWriteFailureIsOne) {
  board.Push({0x01});
  // The frame's 10 bytes and the first image byte go out, then the next image byte's write fails.
  device.failWritesAfter = 11;
  const Bytes image = {1, 2, 3};
  EXPECT_EQ(LoadKernel(0, image), LoadResult::Failed);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.015 COM port write error");
}

// ------------------------------------------------------------------ RequestBlock

TEST_F(Exchange, RequestBlockBytesAndAnswer) {
  // The leading 0x30 and 0x00 bytes are passed over until '1', the ready answer.
  board.replies = {{'0', 0x00, '0', '1'}};
  const Reply ready = RequestBlock(0x3E000, false);
  EXPECT_TRUE(ready.ok());
  EXPECT_EQ(ready.answer, '1');
  // A write request starts with 0x08 and a read request with 0x28. The address follows low byte
  // first: 0x3E000 becomes 00 E0 03 00, and 0x12345678 becomes 78 56 34 12.
  EXPECT_EQ(board.written, (Bytes{0x08, 0x00, 0xE0, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}));
  EXPECT_EQ(device.writeCalls, 9);

  board.written.clear();
  board.replies = {{'5'}};
  const Reply refused = RequestBlock(0x12345678, true);
  EXPECT_EQ(refused.fault, Fault::WrongAnswer);
  EXPECT_EQ(refused.answer, '5');
  EXPECT_EQ(board.written, (Bytes{0x28, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(Exchange, RequestBlockSilenceTimesOutAndWriteFailureIsFF) {
  const int64_t t0 = clock.ElapsedUs();
  // Silence gives a time-out after more than 5 s, with nothing reported by RequestBlock itself.
  EXPECT_EQ(RequestBlock(0, false).fault, Fault::Timeout);
  EXPECT_GT(clock.ElapsedUs() - t0, 5000000);
  EXPECT_TRUE(ui.messages.empty());

  // The fifth request byte's write fails.
  device.failWritesAfter = device.writeCalls + 4;
  EXPECT_EQ(RequestBlock(0, false).fault, Fault::WriteFailed);
  EXPECT_EQ(ui.messages.size(), 2u);  // 216 and the redo request, once
}

TEST_F(BusyTarget, BusyForeverEndsAfterMoreThanFiveSeconds) {
  const int64_t t0 = clock.ElapsedUs();
  // BusyBoard never gives a final answer. The request still ends as a time-out, between 5 and 7 s.
  EXPECT_EQ(RequestBlock(0, true).fault, Fault::Timeout);
  const int64_t took = clock.ElapsedUs() - t0;
  EXPECT_GT(took, 5000000);
  EXPECT_LE(took, 7000000);
}

TEST_F(BusyTarget, CancelDuringTheBusyAnswers) {
  // A progress window must exist for PressAlways to press. Both the request and the program step
  // then end Stopped, with no message.
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  PressAlways();
  EXPECT_EQ(RequestBlock(0, true).fault, Fault::Stopped);
  const Bytes data = GoodBlock();
  EXPECT_EQ(ProgramBlock(data.data(), 0, 512, 0, false), BlockSent::Stopped);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BusyTarget, ProgramBlockReportsTimeOutWithSeverityThree) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  // Acknowledge the report windows only (style 13), never Cancel.
  ui.onPump = [this] {
    if (dialog.progress && dialog.progress->style() == 13) dialog.progress->Press();
  };
  const Bytes data = GoodBlock();
  const int64_t t0 = clock.ElapsedUs();
  EXPECT_EQ(ProgramBlock(data.data(), 0, 512, 0, false), BlockSent::Failed);
  EXPECT_GT(clock.ElapsedUs() - t0, 5000000);
  // These reports appear in the progress window's texts, not as separate message boxes, and the
  // link is closed afterwards.
  auto* r = ui.LastProgress();
  ASSERT_GE(r->texts.size(), 2u);
  EXPECT_EQ(r->texts[r->texts.size() - 2], "ERROR !!    \r\n No.003 timeout error");
  EXPECT_EQ(r->texts.back(), "Please redo from download operation");
  EXPECT_FALSE(dialog.link.IsOpen());
}

// ------------------------------------------------------------------ ProgramBlock

TEST_F(Exchange, ProgramBlockAccepted) {
  const Bytes data = GoodBlock();
  // '1' readies the block; after the block, the zeros are skipped and '1' accepts it.
  board.replies = {{'1'}, {'0', '0', '1'}};
  EXPECT_EQ(ProgramBlock(data.data(), 0x80200, 512, 0x200, false), BlockSent::Accepted);
  EXPECT_EQ(board.written, Cat({{0x08, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00}, data}));
  EXPECT_EQ(device.writeCalls, 10);  // the block and its CRC in one call
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, ProgramBlockWhoseWireTimeExceedsTheVerdictLimitStillGetsItsAnswer) {
  // At 600 baud the block and its CRC take 8.6 s to reach the board: the 5 s the verdict
  // may take start when they have arrived, not when the driver took them.
  dialog.link.OpenPort(1, 600);
  // The paced board receives bytes at the wire rate: 514 bytes at 600 baud take over 8.5 s.
  board.paced = true;
  const Bytes data = GoodBlock();
  board.replies = {{'1'}, {'1'}};
  EXPECT_EQ(ProgramBlock(data.data(), 0x80200, 512, 0x200, false), BlockSent::Accepted);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_GT(clock.ElapsedUs(), 8'500'000);
}

TEST_F(Exchange, ProgramBlockCrcPrompt) {
  const Bytes data = GoodBlock();
  // A '5' verdict is a CRC error. The prompt names promptAddress in hex; Yes gives SendAgain and
  // No gives Stopped, and the link stays open either way.
  for (Answer a : {Answer::Yes, Answer::No}) {
    ui.messages.clear();
    ui.answers = {a};
    board.replies = {{'1'}, {'5'}};
    EXPECT_EQ(ProgramBlock(data.data(), 0x80400, 512, 0x400, true),
              a == Answer::Yes ? BlockSent::SendAgain : BlockSent::Stopped);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "CRC error detected in 0x400\nretry?");
    EXPECT_EQ(ui.messages[0].caption, "crc checking");
    EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
    EXPECT_EQ(ui.messages[0].icon, Icon::Question);
    EXPECT_EQ(ui.messages[0].owner, Owner::Progress);
  }
  EXPECT_TRUE(dialog.link.IsOpen());
}

TEST_F(Exchange, ProgramBlockVerifyFailureShowsAddressAndValues) {
  dialog.offset = 0x00100000;
  const Bytes data = GoodBlock();
  // After '4' come the failing address 0x00100010 (big-endian), the hex file's 0x1234 and the
  // flash's 0xFFFF. Subtracting the offset 0x100000 shows 0x00000010.
  board.replies = {{'1'}, {'4', 0x00, 0x10, 0x00, 0x10, 0x12, 0x34, 0xFF, 0xFF, 0x00}};
  EXPECT_EQ(ProgramBlock(data.data(), 0x100000, 512, 0, true), BlockSent::Failed);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            "ERROR !!    \r\n No.013 Program error\r\n ErrorAddress : 0x00000010\r\n"
            " Flash      : FFFF\r\n HexFile   : 1234");
  EXPECT_FALSE(dialog.link.IsOpen());
}

TEST_F(Exchange, ProgramBlockVerifyFailureOfAllOnesIsATimingLimit) {
  const Bytes data = GoodBlock();
  // When both values are 0xFFFF, only "Timing Limit Over" and the unsubtracted address 0x00080200
  // are shown.
  board.replies = {{'1'}, {'4', 0x00, 0x08, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}};
  EXPECT_EQ(ProgramBlock(data.data(), 0x80200, 512, 0, false), BlockSent::Failed);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            "ERROR !!    Timing Limit Over\r\n No.013 Program error\r\n ErrorAddress : 0x00080200");
}

TEST_F(Exchange, ProgramBlockFailures) {
  const Bytes data = GoodBlock();
  struct Case {
    const char* name;
    std::deque<Bytes> replies;
    long failWritesAfter;  // relative to the calls so far; -1 none
    const char* shown;
  } cases[] = {
      {"request refused", {{'7'}}, -1, "ERROR !!    \r\n No.013 Program error"},
      {"unknown result", {{'1'}, {'9'}}, -1, "ERROR !!    \r\n No.013 Program error"},
      {"block write fails", {{'1'}}, 9, "ERROR !!    \r\n No.015 COM port write error"},
      {"no result", {{'1'}}, -1, "ERROR !!    \r\n No.003 timeout error"},
      {"request write fails", {}, 3, "ERROR !!    \r\n No.015 COM port write error"},
  };
  for (auto& c : cases) {
    ui.messages.clear();
    dialog.link.OpenPort(1, 115200);
    board.replies = c.replies;
    // 9 lets the whole request out and fails the block write. 3 fails the request's fourth byte.
    device.failWritesAfter = c.failWritesAfter < 0 ? -1 : device.writeCalls + c.failWritesAfter;
    EXPECT_EQ(ProgramBlock(data.data(), 0, 512, 0, false), BlockSent::Failed) << c.name;
    // Reported once, where it happened, then the redo request.
    ASSERT_EQ(ui.messages.size(), 2u) << c.name;
    EXPECT_EQ(ui.messages[0].text, c.shown) << c.name;
    EXPECT_FALSE(dialog.link.IsOpen()) << c.name;
    device.failWritesAfter = -1;
  }
}

TEST_F(Exchange, ReadVerifyFailureTexts) {
  dialog.offset = 0x00100000;
  board.Push({0x00, 0x10, 0x00, 0x10, 0x12, 0x34, 0xFF, 0xFF, 0xAA});
  DetailTexts details = ReadVerifyFailure(true);
  EXPECT_EQ(details.errorAddressText, "0x00000010");
  EXPECT_EQ(details.hexFileText, "1234");
  EXPECT_EQ(details.flashText, "FFFF");
  EXPECT_EQ(details.detailText, "");

  // With 0xFFFF in both places and no subtraction, the full address 0x00100010 stays, the value
  // texts are empty and the detail reads Timing Limit Over.
  board.Push({0x00, 0x10, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA});
  details = ReadVerifyFailure(false);
  EXPECT_EQ(details.errorAddressText, "0x00100010");
  EXPECT_EQ(details.hexFileText, "");
  EXPECT_EQ(details.flashText, "");
  EXPECT_EQ(details.detailText, "Timing Limit Over");
}

// ------------------------------------------------------------------ ReadBlock

TEST_F(Exchange, ReadBlockDeliversTheData) {
  const Bytes block = GoodBlock();
  // A single reply: '1' ready, the 512 data bytes and CRC, then '1' done.
  board.replies = {Cat({{'1'}, block, {'1'}})};
  uint8_t data[512];
  EXPECT_EQ(ReadBlock(0x80400, data), ReadOutcome::Ok);
  EXPECT_EQ(Bytes(data, data + 512), Bytes(block.begin(), block.begin() + 512));
  EXPECT_EQ(board.written, (Bytes{0x28, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00}));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Exchange, ReadBlockCrcPromptRepeatsOrStops) {
  dialog.offset = 0x80000;
  Bytes bad = GoodBlock();
  // One flipped bit fails the CRC. The prompt shows 0x80600 minus the offset 0x80000, that is
  // 0x600, and Yes sends the request again.
  bad[10] ^= 0x40;
  board.replies = {Cat({{'1'}, bad, {'1'}}), Cat({{'1'}, GoodBlock(), {'1'}})};
  ui.answers = {Answer::Yes};
  uint8_t data[512];
  EXPECT_EQ(ReadBlock(0x80600, data), ReadOutcome::Ok);
  EXPECT_EQ(board.requests, 2);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "CRC error detected in 0x600\nretry?");
  EXPECT_EQ(ui.messages[0].caption, "crc checking");
  EXPECT_EQ(ui.messages[0].owner, Owner::Progress);

  board.replies = {Cat({{'1'}, bad, {'1'}})};
  ui.answers = {Answer::No};
  EXPECT_EQ(ReadBlock(0x80600, data), ReadOutcome::Stopped);
}

TEST_F(Exchange, ReadBlockRepeatsSilentlyAfterLineErrorsButNotForever) {
  board.replies = {Cat({{'1'}, GoodBlock(1), {'1'}}), Cat({{'1'}, GoodBlock(2), {'1'}})};
  // A line error on the first read purges with mask 8 and repeats silently. GoodBlock(2)'s byte 1
  // is 2, which shows the second reply was kept.
  device.lineErrorQueue = {0x08};
  uint8_t data[512];
  EXPECT_EQ(ReadBlock(0x80000, data), ReadOutcome::Ok);
  EXPECT_EQ(board.requests, 2);
  EXPECT_EQ(device.purgeMasks, std::vector<int>{8});
  EXPECT_EQ(data[1], 2);
  EXPECT_TRUE(ui.messages.empty());

  board.requests = 0;
  // Every one of 101 reads has a line error, so ReadBlock gives up with LineErrorLimit after 101
  // requests.
  for (int i = 0; i < 101; ++i) {
    board.replies.push_back(Cat({{'1'}, GoodBlock(), {'1'}}));
    device.lineErrorQueue.push_back(0x02);
  }
  EXPECT_EQ(ReadBlock(0x80000, data), ReadOutcome::LineErrorLimit);
  EXPECT_EQ(board.requests, 101);
}

TEST_F(Exchange, ReadBlockOutcomes) {
  struct Case {
    const char* name;
    std::deque<Bytes> replies;
    ReadOutcome outcome;
  } cases[] = {
      {"request refused", {{'4'}}, ReadOutcome::BadStatus},
      {"request unanswered", {}, ReadOutcome::Timeout},
      {"short block, no trailing answer", {Cat({{'1'}, Bytes(100, 0x11)})}, ReadOutcome::Timeout},
      {"bad trailing answer", {Cat({{'1'}, GoodBlock(), {'5'}})}, ReadOutcome::BadStatus},
      {"no trailing answer", {Cat({{'1'}, GoodBlock()})}, ReadOutcome::Timeout},
  };
  for (auto& c : cases) {
    board.replies = c.replies;
    uint8_t data[512];
    EXPECT_EQ(ReadBlock(0, data), c.outcome) << c.name;
    // Purging between cases drops bytes a failed case left unread.
    device.Purge(kPurgeRxClear);
  }
  EXPECT_TRUE(ui.messages.empty());  // the calling operation reports these
  EXPECT_TRUE(dialog.link.IsOpen());

  // The ready answer's read succeeds and the next one fails.
  device.failReadsAfter = device.readCalls + 1;  // the 514-byte read fails
  board.replies = {Cat({{'1'}, GoodBlock(), {'1'}})};
  uint8_t data[512];
  EXPECT_EQ(ReadBlock(0, data), ReadOutcome::ReadFailed);
}

TEST_F(Exchange, ShortReadBlockGoesToTheCrcQuestionEvenWhenItsZerosCheckOut) {
  uint8_t data[512];
  // Nothing but the ready and, after the read has given up, the done answer: the
  // zero-filled buffer has CRC 0 and must still not pass as data.
  board.replies = {{'1'}, Cat({{'1'}, GoodBlock(7), {'1'}})};
  board.lateTails = {{'1'}};
  board.lateTailDelayUs = (80 * 514 + 80 + 500) * 1000;
  ui.answers = {Answer::Yes};
  // The Yes answer requests the block again. The second reply's GoodBlock(7) puts 7 in byte 1.
  EXPECT_EQ(ReadBlock(0x80200, data), ReadOutcome::Ok);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "crc checking");
  EXPECT_EQ(board.requests, 2);
  EXPECT_EQ(data[1], 7);

  // Part of a block, a pause, then the done answer.
  board.replies = {Cat({{'1'}, Bytes(100, 0x11)})};
  board.lateTails = {{'1'}};
  board.lateTailDelayUs = 300 * 1000;
  ui.answers = {Answer::No};
  EXPECT_EQ(ReadBlock(0x80200, data), ReadOutcome::Stopped);
}

TEST_F(Exchange, KernelAnswering0xFFToAnAnnouncementIsAWrongAnswerNotALostLink) {
  // 0xFF as the status is a wrong answer, not a lost link. A read gets BadStatus, and a 1024-byte
  // program frame (plus 2 CRC bytes) fails with No.013.
  board.replies = {{0xFF}};
  uint8_t data[512];
  EXPECT_EQ(ReadBlock(0, data), ReadOutcome::BadStatus);

  board.replies = {{0xFF}};
  std::vector<uint8_t> frame(1026, 0x00);
  EXPECT_EQ(ProgramBlock(frame.data(), 0x80000, 1024, 0x80000, true), BlockSent::Failed);
  ASSERT_GE(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find(" No.013 Program error"), std::string::npos)
      << ui.messages[0].text;
}

TEST_F(Exchange, ReadBlockWithCancel) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  PressAlways();
  board.replies = {Cat({{'1'}, GoodBlock(), {'1'}})};
  uint8_t data[512];
  // Cancel is pressed at every dispatch, so the read stops even with a good reply queued.
  EXPECT_EQ(ReadBlock(0, data), ReadOutcome::Stopped);
}

TEST_F(Exchange, CrcTestFileMakesAnOccasionalBlockFailItsCheck) {
  // The empty CRCTEST.TXT turns on the damage aid. Two replies are queued per read so that a
  // prompted retry has its own.
  dir.Write("CRCTEST.TXT", "");
  const Bytes block = GoodBlock();
  int ok = 0;
  for (int i = 0; i < 300; ++i) {
    board.replies = {Cat({{'1'}, block, {'1'}}), Cat({{'1'}, block, {'1'}})};
    uint8_t data[512];
    ok += ReadBlock(0x80000, data) == ReadOutcome::Ok;
    board.replies.clear();
  }
  EXPECT_EQ(ok, 300);  // every prompt was answered Yes and the retry went through
  // The bounds of 1 to 10 prompts in 300 reads allow for damage to about one block in 128.
  EXPECT_GE(ui.messages.size(), 1u);
  EXPECT_LE(ui.messages.size(), 10u);
  for (const auto& m : ui.messages) EXPECT_EQ(m.caption, "crc checking");
}

}  // namespace
}  // namespace vexlor
