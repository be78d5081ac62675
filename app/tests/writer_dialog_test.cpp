/*
 * Tests WriterDialog against a six-chip CHIPDEF.INI written into a temporary program directory, a
 * ScriptedUi that records boxes, file requests and windows and answers from queued replies, and a
 * FakeSerialDevice that never answers. The fixture writes the chip file in SetUp, builds the
 * dialog through Make or Start, and seeds or reads the recent choices in DATAFILE.TXT through
 * Recent and RecentKey. The tests cover start-up, per-chip display and enabling, selection
 * changes, hex and parameter file choice, the COM menu, letter mnemonics, failed saves and Close.
 */
#include "app/writer_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "platform/ini_file.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/unprivileged.h"
#include "settings/customize_sheet.h"

namespace vexlor {
namespace {

using testing::Checks;
using testing::FakeSerialDevice;
using testing::QueuePeer;
using testing::ScriptedUi;
using testing::TempDir;

// Builds one complete chip section with every key start-up needs; only the clock labels and any
// extra keys change between chips.
std::string Section(const std::string& name, const std::string& clock = "10MHz,16MHz,20MHz",
                    const std::string& extra = "") {
  return "[" + name +
         "]\r\nDownloadFile=k.bin\r\nLoadAddress=0xFFFF8000\r\nStartAddress=0\r\n"
         "EndAddress=FFFFF\r\nFlashSize=100000\r\nClock=" +
         clock + "\r\nBaud=9600,19200,38400\r\n" + extra + "\r\n";
}

// Chip indices in the fixture's CHIPDEF.INI.
enum { kOrdinary = 0, kBurnIn = 1, kStep1 = 2, kCs4 = 3, kTwoClocks = 4, kBurnIn2 = 5 };

// The six sections follow the enum order. RZ60650 is the only one with chip select 4 and RZ62800
// the only one with two clocks; the lowercase last name shows up uppercased in chipList.
std::string StandardChips() {
  return Section("RZ62400") + Section("RZ4F0100") + Section("RZ4F0E20KA STEP1") +
         Section("RZ60650", "12MHz,16MHz,20MHz", "ChipSelect=0,4\r\n") +
         Section("RZ62800", "10MHz,12MHz") + Section("rz4f0110");
}

// Returns the working directory with a trailing slash, or an empty string if getcwd fails.
std::string CurrentDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" : std::string();
}

class WriterDialogTest : public ::testing::Test {
 protected:
  WriterDialogTest() : device(clock, peer) {}

  void SetUp() override {
    // Some tests change the working directory, and TearDown returns to the one saved here.
    startDir = CurrentDirectory();
    dir.Write("CHIPDEF.INI", StandardChips());
    // A report that waits for its button must not hang a test that went wrong.
    ui.onPump = [this] {
      // dialog is still null before Make, and the press only happens while a progress window
      // exists.
      if (dialog && dialog->progress) dialog->progress->Press();
    };
  }
  void TearDown() override {
    // The dialog is destroyed before the directory changes back, so nothing of it outlives the
    // test.
    dialog.reset();
    if (::chdir(startDir.c_str()) != 0) {
    }
  }

  // Make only constructs. Start also runs Initialise and expects it to succeed.
  WriterDialog& Make(std::vector<std::string> args = {}) {
    dialog = std::make_unique<WriterDialog>(dir.path(), std::move(args), ui, device, clock);
    return *dialog;
  }
  WriterDialog& Start(std::vector<std::string> args = {}) {
    WriterDialog& d = Make(std::move(args));
    EXPECT_TRUE(d.Initialise());
    return d;
  }
  // Replaces the whole DATAFILE.TXT, so any earlier recent choices are gone.
  void Recent(const std::string& keys) { dir.Write("DATAFILE.TXT", "[Recent]\r\n" + keys); }
  std::string RecentKey(const char* key) {
    // The "(missing)" default tells an absent key apart from a key with an empty value.
    return ini::GetString(dir.File("DATAFILE.TXT"), "Recent", key, "(missing)", 4095);
  }
  void OpenLinkDirectly() {
    // Opens port 1 on the link directly, without a download, so the tests can check which actions
    // close it.
    ASSERT_EQ(dialog->link.OpenPort(1, 9600), PortError::None);
    ASSERT_TRUE(dialog->link.IsOpen());
  }

  TempDir dir;
  ScriptedUi ui;
  TestClock clock;
  QueuePeer peer;
  FakeSerialDevice device;
  std::unique_ptr<WriterDialog> dialog;
  std::string startDir;
};

// ------------------------------------------------------------------------ start-up

TEST_F(WriterDialogTest, StartUpFailuresShowOneStopBox) {
  // Three broken chip files: absent, empty, and one section lacking most keys. Each gets a fresh
  // ScriptedUi so its own boxes are counted.
  struct Case {
    const char* name;
    std::optional<std::string> chipdef;
  } cases[] = {{"missing", std::nullopt},
               {"empty", std::string()},
               {"no complete section", std::string("[A]\r\nDownloadFile=k\r\nLoadAddress=0\r\n")}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("CHIPDEF.INI"));
    if (c.chipdef) dir.Write("CHIPDEF.INI", *c.chipdef);
    ScriptedUi local;
    WriterDialog d(dir.path(), {}, local, device, clock);
    EXPECT_FALSE(d.Initialise()) << c.name;
    ASSERT_EQ(local.messages.size(), 1u) << c.name;
    const std::string& text = local.messages[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "REGIST FAILED!");
    // The stop box names the program directory where the chip file was looked for.
    EXPECT_NE(text.find(dir.path()), std::string::npos) << text;  // where it looked
    EXPECT_EQ(local.messages[0].caption, "vexlor");
    EXPECT_EQ(local.messages[0].icon, Icon::Stop);
    EXPECT_EQ(local.messages[0].buttons, Buttons::Ok);
  }
}

TEST_F(WriterDialogTest, StartUpRestoresChoicesAndFillsTheWindow) {
  // OFFSET is added to STARTADDRESS, so 80000 + 100000 shows as 180000H, while the size shows six
  // digits with a leading zero.
  dir.Write("a.prm", "[Chip]\r\nSTARTADDRESS=80000\r\nROMSIZE=80000\r\nOFFSET=100000\r\n");
  Recent("CPU=4\r\nRATE=5\r\nWrite File=/hex/prog.mhx\r\nParameter File=" + dir.File("a.prm") +
         "\r\n");
  // CPU=4 is the two-clock chip, so RATE=5 is out of its range.
  WriterDialog& d = Start();
  EXPECT_EQ(d.chipList, (std::vector<std::string>{"RZ62400", "RZ4F0100", "RZ4F0E20KA STEP1",
                                                  "RZ60650", "RZ62800", "RZ4F0110"}));
  EXPECT_EQ(d.chipIndex, kTwoClocks);
  EXPECT_EQ(d.chipName(), "RZ62800");
  EXPECT_EQ(d.crystalIndex, 1);  // 5 clamped to the last of two labels
  EXPECT_EQ(d.hexFilePath, "/hex/prog.mhx");
  EXPECT_EQ(d.controls.hexFileNameText, "prog.mhx");
  EXPECT_EQ(d.controls.hexFileTooltip, "/hex/prog.mhx");
  EXPECT_EQ(d.controls.parameterFileNameText, "a.prm");
  EXPECT_EQ(d.controls.startAddressText, "180000H");
  EXPECT_EQ(d.controls.flashSizeText, "080000H");
  // A chip without ChipSelect shows CS0, and a parameter file without SECTOR shows Disable.
  EXPECT_EQ(d.controls.chipSelectText, "CS0");
  EXPECT_EQ(d.controls.sectorEraseText, "Disable");
  EXPECT_EQ(d.controls.commandCaption, "Command  to  COM1");
  EXPECT_EQ(d.controls.versionText, WriterDialog::VersionText());
  EXPECT_FALSE(d.batchMode());
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_TRUE(ui.messages.empty());
}

// A folder where nothing was chosen yet starts with the sample parameter file it holds;
// once choices are recorded they hold, even an empty one.
TEST_F(WriterDialogTest, AFreshFolderStartsWithItsSampleParameterFile) {
  dir.Write("sample.prm", "[Chip]\r\nWRITE_ENABLE=1\r\nSTARTADDRESS=0\r\nROMSIZE=100000\r\n");
  {
    WriterDialog& d = Start();
    EXPECT_EQ(d.parameterFilePath, dir.File("sample.prm"));
    EXPECT_EQ(d.controls.parameterFileNameText, "sample.prm");
    EXPECT_EQ(d.controls.flashSizeText, "100000H");
    EXPECT_TRUE(d.writeEnable);
  }
  Recent("CPU=0\r\nRATE=0\r\n");
  EXPECT_EQ(Start().parameterFilePath, "");
}

TEST_F(WriterDialogTest, RecentIndicesOutOfRangeSelectTheFirstEntries) {
  struct Case {
    const char* keys;
    int chip, crystal;
  } cases[] = {{"CPU=7\r\nRATE=1\r\n", 0, 1}, {"CPU=-3\r\nRATE=-1\r\n", 0, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    Recent(c.keys);
    WriterDialog& d = Start();
    EXPECT_EQ(d.chipIndex, c.chip) << c.keys;
    EXPECT_EQ(d.crystalIndex, c.crystal) << c.keys;
  }
}

TEST_F(WriterDialogTest, VersionTextUsesMinorAndTweak) {
  char expected[32];
  // V, the two-digit minor number, L, the two-digit tweak number, and a trailing b for a
  // prerelease build.
  std::snprintf(expected, sizeof expected, "V%02d,L%02d%s", VEXLOR_VERSION_MINOR,
                VEXLOR_VERSION_TWEAK, VEXLOR_PRERELEASE ? "b" : "");
  EXPECT_EQ(WriterDialog::VersionText(), expected);
  EXPECT_EQ(WriterDialog::VersionText().substr(0, 7), "V02,L07");  // product version 0.2.0.7
}

#ifndef _WIN32  // Linux paths: '/' roots, a backslash inside a name, no MAX_PATH
TEST_F(WriterDialogTest, BatchModeAndTheArgumentHexFile) {
  Recent("Write File=/hex/remembered.mhx\r\n");
  EXPECT_FALSE(Make().batchMode());
  // The second argument names the port: COM3 becomes the zero-based index 2.
  WriterDialog& d = Start({"/hex/arg.mhx", "COM3"});
  EXPECT_TRUE(d.batchMode());
  EXPECT_EQ(d.hexFilePath, "/hex/arg.mhx");
  EXPECT_EQ(d.controls.hexFileNameText, "arg.mhx");
  EXPECT_EQ(d.settings.comIndex, 2);
  EXPECT_EQ(d.controls.commandCaption, "Command  to  COM3");
  // Not recorded until the next SaveRecentSelection, which then records the argument.
  EXPECT_EQ(RecentKey("Write File"), "/hex/remembered.mhx");
  // A chip change saves the recent selection, which stores the argument path over the remembered
  // one.
  d.OnChipChanged(kBurnIn);
  EXPECT_EQ(RecentKey("Write File"), "/hex/arg.mhx");
}
#endif  // _WIN32

#ifndef _WIN32  // Linux paths: '/' roots, a backslash inside a name, no MAX_PATH
TEST_F(WriterDialogTest, RelativeArgumentIsKeptAsAFullPath) {
  TempDir work;
  ASSERT_EQ(::chdir(work.path().c_str()), 0);
  // A relative argument is resolved against the working directory at start-up.
  WriterDialog& d = Start({"sub/x.mhx"});
  EXPECT_EQ(d.hexFilePath, (std::filesystem::current_path() / "sub/x.mhx").string());
}
#endif  // _WIN32

// ------------------------------------------------------------------------ display rules

TEST_F(WriterDialogTest, ChipDisplayAndEnablingPerChip) {
  // WRITE_ENABLE=0 and SECTOR=1 apply to every chip here. With no OFFSET the start shows 080000H.
  dir.Write("w.prm",
            "[Chip]\r\nWRITE_ENABLE=0\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=80000\r\n"
            "ROMSIZE=80000\r\nSECTOR=1\r\n");
  Recent("Write File=/hex/prog.mhx\r\nParameter File=" + dir.File("w.prm") + "\r\n");
  struct Case {
    int chip;
    bool erase, full, setValue, opens;
    const char* cs;
    const char* start;
    const char* size;
    const char* sector;
    const char* hexName;
  } cases[] = {
      {kOrdinary, false, false, true, true, "CS0", "080000H", "080000H", "Enable", "prog.mhx"},
      {kBurnIn, true, false, true, true, "CS0", "080000H", "080000H", "Enable", "prog.mhx"},
      {kBurnIn2, true, false, true, true, "CS0", "080000H", "080000H", "Enable", "prog.mhx"},
      {kCs4, false, false, true, true, "CS4", "080000H", "080000H", "Enable", "prog.mhx"},
      // The first-stage chip: fixed window and file, chip select text left as it was.
      {kStep1, false, true, false, false, "CS4", "040000H", "110000H", "Disable",
       "RZ4F0E20KA_STEP1.mhx"},
  };
  // Only the burn-in chips enable Erase before a download. The first-stage chip swaps Set Value
  // and both Open buttons for Full Operation and shows a fixed hex file named from the chip, its
  // space turned into an underscore.
  WriterDialog& d = Start();
  for (const Case& c : cases) {
    d.OnChipChanged(c.chip);
    const MainControls& m = d.controls;
    EXPECT_EQ(m.IsEnabled(Control::Erase), c.erase) << c.chip;
    EXPECT_EQ(m.IsEnabled(Control::FullOperation), c.full) << c.chip;
    EXPECT_EQ(m.IsEnabled(Control::SetValue), c.setValue) << c.chip;
    EXPECT_EQ(m.IsEnabled(Control::HexOpen), c.opens) << c.chip;
    EXPECT_EQ(m.IsEnabled(Control::ParameterOpen), c.opens) << c.chip;
    EXPECT_TRUE(m.IsEnabled(Control::Download));
    // Before a download, Download is the only enabled flash command.
    for (Control off :
         {Control::BlankCheck, Control::ProgramVerify, Control::ReadCompare, Control::Copy})
      EXPECT_FALSE(m.IsEnabled(off)) << c.chip;
    EXPECT_EQ(m.chipSelectText, c.cs) << c.chip;
    EXPECT_EQ(m.startAddressText, c.start) << c.chip;
    EXPECT_EQ(m.flashSizeText, c.size) << c.chip;
    EXPECT_EQ(m.sectorEraseText, c.sector) << c.chip;
    EXPECT_EQ(m.hexFileNameText, c.hexName) << c.chip;
  }
  EXPECT_EQ(d.hexFilePath, "/hex/prog.mhx");  // the fixed file never replaces the path
  d.OnChipChanged(kOrdinary);
  EXPECT_EQ(d.controls.hexFileNameText, "prog.mhx");
}

TEST_F(WriterDialogTest, AfterDownloadEnablingFollowsWriteEnable) {
  struct Case {
    int chip;
    const char* writeEnable;
    bool writable;
  } cases[] = {{kOrdinary, "0", false}, {kOrdinary, "1", true}, {kStep1, "0", true}};
  for (const Case& c : cases) {
    dir.Write("p.prm", std::string("[Chip]\r\nWRITE_ENABLE=") + c.writeEnable + "\r\n");
    Recent("CPU=" + std::to_string(c.chip) + "\r\nParameter File=" + dir.File("p.prm") + "\r\n");
    WriterDialog& d = Start();
    const int refreshes = ui.refreshes;
    // ApplyDownloadedEnabling marks the kernel as loaded, enables the read commands, gates the
    // writing ones and refreshes the window exactly once.
    d.ApplyDownloadedEnabling();
    EXPECT_TRUE(d.kernelLoaded);
    EXPECT_EQ(ui.refreshes, refreshes + 1);
    for (Control on : {Control::BlankCheck, Control::ReadCompare, Control::Copy})
      EXPECT_TRUE(d.controls.IsEnabled(on)) << c.chip << c.writeEnable;
    for (Control w : {Control::Erase, Control::ProgramVerify, Control::FullOperation})
      EXPECT_EQ(d.controls.IsEnabled(w), c.writable) << c.chip << c.writeEnable;
    // UpdateChipDisplay goes back to the not-downloaded state, so it also clears kernelLoaded.
    d.UpdateChipDisplay();
    EXPECT_FALSE(d.kernelLoaded);
    EXPECT_FALSE(d.controls.IsEnabled(Control::ProgramVerify));
  }
}

// ------------------------------------------------------------------------ selection changes

TEST_F(WriterDialogTest, ChipChangeClosesTheLinkAndRecordsTheChoice) {
  Recent("RATE=2\r\n");
  WriterDialog& d = Start();
  OpenLinkDirectly();
  d.ApplyDownloadedEnabling();
  // A chip change closes the open link and forgets the kernel. The remembered crystal index 2 is
  // clamped to 1, the last of the new chip's two labels.
  d.OnChipChanged(kTwoClocks);
  EXPECT_FALSE(d.link.IsOpen());
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_EQ(d.chip.clockLabels, (std::vector<std::string>{"10MHz", "12MHz"}));
  EXPECT_EQ(d.crystalIndex, 1);
  // Recorded before the new chip's labels are known, as the crystal index stood then.
  EXPECT_EQ(RecentKey("CPU"), "4");
  EXPECT_EQ(RecentKey("RATE"), "2");
  d.OnChipChanged(kCs4);
  // ChipSelect=0,4 sets bits 0 and 4, giving mask 0x11, and selects 4. A chip without the key has
  // mask 0.
  EXPECT_EQ(d.chip.chipSelectMask, 0x11);
  EXPECT_EQ(d.chip.chipSelectIndex, 4);
  d.OnChipChanged(kOrdinary);
  EXPECT_EQ(d.chip.chipSelectMask, 0);
}

TEST_F(WriterDialogTest, CrystalChangeClosesTheLinkAndNeedsANewDownload) {
  WriterDialog& d = Start();
  OpenLinkDirectly();
  d.ApplyDownloadedEnabling();
  ASSERT_TRUE(d.controls.IsEnabled(Control::ReadCompare));
  // A crystal change also closes the link and disables the commands the download had enabled, then
  // records the new index.
  d.OnCrystalChanged(2);
  EXPECT_FALSE(d.link.IsOpen());
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_FALSE(d.controls.IsEnabled(Control::ProgramVerify));
  EXPECT_FALSE(d.controls.IsEnabled(Control::ReadCompare));
  EXPECT_EQ(d.crystalIndex, 2);
  EXPECT_EQ(RecentKey("RATE"), "2");
}

TEST_F(WriterDialogTest, LinkLossReturnsToTheNotDownloadedState) {
  WriterDialog& d = Start();
  OpenLinkDirectly();
  d.ApplyDownloadedEnabling();
  // After link loss the link is closed, the kernel is forgotten, focus goes to the chip list once
  // and the post-download commands are off again.
  d.ResetAfterLinkLoss();
  EXPECT_FALSE(d.link.IsOpen());
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_EQ(ui.chipListFocus, 1);
  EXPECT_FALSE(d.controls.IsEnabled(Control::Copy));
}

// ------------------------------------------------------------------------ hex file choice

#ifndef _WIN32  // Linux paths: '/' roots, a backslash inside a name, no MAX_PATH
TEST_F(WriterDialogTest, DroppedFilesBecomeTheHexFile) {
  const std::string hex = dir.Write("in/x.mhx", "S9030000FC\n");
  // The second name holds a newline, as Linux allows.
  const std::string broken = dir.Write("in/a\nb.mhx", "S9030000FC\n");
  std::filesystem::create_directories(dir.File("folder"));
  WriterDialog& d = Start();
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  } cases[] = {
      {{dir.File("folder"), hex}, ""},  // the first item is a directory: ignored
      {{dir.File("in/missing.mhx")}, ""},
      {{broken}, ""},  // a line break would end its line in DATAFILE.TXT: refused, told
      {{}, ""},
      {{hex, dir.File("folder")}, hex},
  };
  // All the drops go to one dialog in order. The path stays empty until the last case: only the
  // first dropped item counts, and only when it is an existing file whose name has no line break.
  for (const Case& c : cases) {
    d.DropFiles(c.paths);
    EXPECT_EQ(d.hexFilePath, c.expected);
  }
  EXPECT_EQ(d.controls.hexFileNameText, "x.mhx");
  EXPECT_EQ(d.controls.hexFileTooltip, hex);
  EXPECT_EQ(RecentKey("Write File"), hex);
  // Only the line-break refusal is told; a directory, a missing file or an empty drop are ignored
  // without a box.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("line break"), std::string::npos) << ui.messages[0].text;
}
#endif  // _WIN32

#ifndef _WIN32  // Linux paths: '/' roots, a backslash inside a name, no MAX_PATH
TEST_F(WriterDialogTest, LongPathsAndBackslashesComeBackWhole) {
  // Deep folders: a path far over the old 260-character buffers.
  std::string sub;
  // Twelve folders of 40 letters each, with their slashes, make 492 characters before the file
  // name.
  for (int i = 0; i < 12; ++i) sub += std::string(40, static_cast<char>('a' + i)) + "/";
  // On Linux the backslash is part of the file name, not a separator, so it must appear in the
  // shown name.
  const std::string hex = dir.Write(sub + "win\\name.mhx", "S9030000FC\n");
  const std::string prm = dir.Write(sub + "p.prm", "[Chip]\r\nSTARTADDRESS=80000\r\n");
  ASSERT_GT(hex.size(), 500u);
  {
    WriterDialog& d = Start();
    d.DropFiles({hex});
    ui.files.push_back(prm);
    d.OpenParameterFile();
  }
  // The first dialog has already been destroyed; the second one must take both paths from
  // DATAFILE.TXT alone.
  dialog.reset();
  WriterDialog& d = Start();
  EXPECT_EQ(d.hexFilePath, hex);
  EXPECT_EQ(d.controls.hexFileNameText, "win\\name.mhx");
  EXPECT_EQ(d.parameterFilePath, prm);
  EXPECT_EQ(d.deviceStart, 0x80000u);
  EXPECT_TRUE(ui.messages.empty());
}
#endif  // _WIN32

TEST_F(WriterDialogTest, DropIsIgnoredForTheFirstStageChip) {
  const std::string hex = dir.Write("x.mhx", "S9030000FC\n");
  // CPU=2 is the first-stage chip, which keeps its fixed hex file.
  Recent("CPU=2\r\n");
  WriterDialog& d = Start();
  d.DropFiles({hex});
  EXPECT_EQ(d.hexFilePath, "");
  EXPECT_EQ(d.controls.hexFileNameText, "RZ4F0E20KA_STEP1.mhx");
  // A drop that is ignored also records nothing.
  EXPECT_EQ(RecentKey("Write File"), "(missing)");
}

TEST_F(WriterDialogTest, OpenHexFileAsksForAnExistingHexFile) {
  const std::string hex = dir.Write("hex/y.mhx", "S9030000FC\n");
  Recent("Write File=" + hex + "\r\n");
  WriterDialog& d = Start();
  ui.files.push_back(std::nullopt);  // cancelled
  d.OpenHexFile();
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  const FileRequest& r = ui.fileRequests[0];
  EXPECT_EQ(r.filter,
            "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|Intel HEX files (*.hex;*.ihx)|"
            "*.hex;*.ihx|ELF files (*.elf;*.axf)|*.elf;*.axf|all files (*.*)|*.*||");
  EXPECT_TRUE(r.mustExist);
  EXPECT_FALSE(r.save);
  // The file dialog opens in the folder of the current hex file, given with a trailing slash.
  EXPECT_EQ(r.initialPath, dir.File("hex/"));
  EXPECT_EQ(d.hexFilePath, hex);
  EXPECT_EQ(RecentKey("Write File"), hex);  // a cancel still records the selection
  // After the file dialog the working directory is the program directory; canonical is used
  // because the temporary path may contain symbolic links.
  EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(dir.path()).string() + "/");

  ui.files.push_back(std::string("/elsewhere/z.cnv"));
  d.OpenHexFile();
  EXPECT_EQ(d.hexFilePath, "/elsewhere/z.cnv");
  EXPECT_EQ(d.controls.hexFileNameText, "z.cnv");
  EXPECT_EQ(d.controls.hexFileTooltip, "/elsewhere/z.cnv");
  EXPECT_EQ(RecentKey("Write File"), "/elsewhere/z.cnv");
}

// ------------------------------------------------------------------------ COM menu, keys

TEST_F(WriterDialogTest, ComMenuWritesThePortAndResets) {
  WriterDialog& d = Start();
  OpenLinkDirectly();
  d.ApplyDownloadedEnabling();
  // The menu counts ports from 1, so item 3 is stored as 2 under Com in Customize.ini.
  d.ChooseComPort(3);
  EXPECT_EQ(ini::GetString(dir.File("Customize.ini"), "Com", "Com", ""), "2");
  EXPECT_EQ(d.settings.comIndex, 2);
  EXPECT_EQ(d.controls.commandCaption, "Command  to  COM3");
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_FALSE(d.link.IsOpen());  // the open link belonged to the old port
  // Items outside 1 to 4 are ignored and leave the index at 2.
  d.ChooseComPort(5);             // the menu has COM1..COM4 only
  d.ChooseComPort(0);
  EXPECT_EQ(d.settings.comIndex, 2);
}

TEST_F(WriterDialogTest, LettersActAsMnemonicsOfEnabledControls) {
  WriterDialog& d = Start();
  struct Case {
    char letter;
    Control result;
  } cases[] = {{'t', Control::ChipList}, {'Y', Control::CrystalList}, {'x', Control::Count},
               {'1', Control::Count},    {'r', Control::Count},       {'P', Control::Count},
               {'e', Control::Count},    {'h', Control::Help}};
  for (const Case& c : cases) EXPECT_EQ(d.HandleLetter(c.letter), c.result) << c.letter;
  EXPECT_EQ(ui.helpOpened, (std::vector<std::string>{dir.path() + "vexlor_html.chm"}));
  EXPECT_TRUE(ui.progress.empty());  // nothing disabled ran

  ui.files.push_back(std::nullopt);
  // A letter of an enabled control runs it, here a file request answered by the queued cancel.
  EXPECT_EQ(d.HandleLetter('O'), Control::HexOpen);
  EXPECT_EQ(ui.fileRequests.size(), 1u);

  d.OnChipChanged(kBurnIn);  // Erase without a kernel
  EXPECT_TRUE(d.controls.IsEnabled(Control::Erase));
}

TEST_F(WriterDialogTest, FlashCommandsAreDispatchedToTheirHandlers) {
  WriterDialog& d = Start();
  // Only the enabling changes here; no link is opened.
  d.ApplyDownloadedEnabling();
  // Read & Compare with no hex file set: its handler refuses with message 401.
  EXPECT_EQ(d.HandleLetter('R'), Control::ReadCompare);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_NE(ui.messages.back().text.find("Please set \"hex file\""), std::string::npos);
  EXPECT_TRUE(d.kernelLoaded);  // a refusal of severity 1 keeps the link's state
  // Download runs in its own progress window against a silent board and fails.
  EXPECT_EQ(d.HandleLetter('d'), Control::Download);
  ASSERT_FALSE(ui.progress.empty());
  const std::vector<std::string>& titles = ui.progress.front()->titles;
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Download"), titles.end());
  EXPECT_TRUE(ui.progress.front()->destroyed);
  EXPECT_FALSE(d.kernelLoaded);
  EXPECT_FALSE(d.link.IsOpen());
}

class SheetUi : public ScriptedUi {
 public:
  // Goes to the tooltip page, ticks tool tips, then ends the sheet with Ok or Cancel as ok says,
  // counting each run.
  void RunCustomizeSheet(CustomizeSheet& sheet) override {
    ++sheets;
    sheet.ShowPage(CustomizeSheet::Page::Tooltips);
    sheet.ClickToolTips(true);
    if (ok)
      sheet.Ok();
    else
      sheet.Cancel();
  }
  bool ok = true;
  int sheets = 0;
};

TEST_F(WriterDialogTest, SetEnvironmentReadsTheSettingsBackAfterTheSheet) {
  SheetUi sheetUi;
  WriterDialog d(dir.path(), {}, sheetUi, device, clock);
  ASSERT_TRUE(d.Initialise());
  sheetUi.ok = false;
  // A cancelled sheet leaves the setting unchanged.
  d.RunCommand(Control::SetEnvironment);
  EXPECT_EQ(sheetUi.sheets, 1);
  EXPECT_EQ(d.settings.toolTips, 0);
  sheetUi.ok = true;
  EXPECT_EQ(d.HandleLetter('s'), Control::SetEnvironment);
  EXPECT_EQ(d.settings.toolTips, 1);
  // The file changed behind the window's back is what counts after the sheet.
  ini::WriteString(dir.File("Customize.ini"), "Com", "Com", "6");
  d.OpenCustomize();
  EXPECT_EQ(d.controls.commandCaption, "Command  to  COM7");
}

// ------------------------------------------------------------------------ parameter files

TEST_F(WriterDialogTest, OpenParameterFileLoadsAndRecordsIt) {
  const std::string prm =
      dir.Write("prm/b.prm", "[Chip]\r\nWRITE_ENABLE=1\r\nSTARTADDRESS=10000\r\nROMSIZE=20000\r\n");
  WriterDialog& d = Start();
  EXPECT_FALSE(d.controls.IsEnabled(Control::FullOperation));
  ui.files.push_back(std::nullopt);
  // A cancelled request leaves the path empty and records nothing.
  d.RunCommand(Control::ParameterOpen);
  EXPECT_EQ(d.parameterFilePath, "");
  EXPECT_EQ(RecentKey("Parameter File"), "(missing)");

  ui.files.push_back(prm);
  d.OpenParameterFile();
  EXPECT_EQ(ui.fileRequests.back().filter, "Parameter file (*.prm)|*.prm|all files (*.*)|*.*||");
  EXPECT_TRUE(ui.fileRequests.back().mustExist);
  EXPECT_EQ(d.parameterFilePath, prm);
  EXPECT_EQ(d.controls.parameterFileNameText, "b.prm");
  EXPECT_EQ(RecentKey("Parameter File"), prm);
  EXPECT_EQ(d.deviceStart, 0x10000u);
  // The end is start plus size minus one: 0x10000 + 0x20000 - 1 = 0x2FFFF.
  EXPECT_EQ(d.deviceEnd, 0x2FFFFu);
  EXPECT_EQ(d.controls.startAddressText, "010000H");
  // Loading a file with WRITE_ENABLE=1 enables Full Operation, which was off before.
  EXPECT_TRUE(d.controls.IsEnabled(Control::FullOperation));

  // The next dialog opens where the current parameter file lies.
  ui.files.push_back(std::nullopt);
  d.OpenParameterFile();
  EXPECT_EQ(ui.fileRequests.back().initialPath, dir.File("prm/"));
}

#ifndef _WIN32  // Linux paths: '/' roots, a backslash inside a name, no MAX_PATH
TEST_F(WriterDialogTest, SaveParameterFileAsCopiesTheOldFileFirst) {
  const std::string old = dir.Write("old.prm", "[Chip]\r\nSA399=1\r\nSTARTADDRESS=40000\r\n");
  Recent("Parameter File=" + old + "\r\n");
  WriterDialog& d = Start();
  const std::string target = dir.File("new.prm");
  // The target already exists with other content, which the copy must overwrite.
  dir.Write("new.prm", "stale");
  EXPECT_TRUE(d.SaveParameterFileAs(target));
  EXPECT_EQ(testing::ReadFile(target), testing::ReadFile(old));
  EXPECT_EQ(d.parameterFilePath, target);
  EXPECT_EQ(d.controls.parameterFileNameText, "new.prm");
  EXPECT_EQ(RecentKey("Parameter File"), target);

  // Saving onto itself keeps the file.
  d.SaveParameterFileAs(target);
  EXPECT_EQ(testing::ReadFile(target), testing::ReadFile(old));

  // With no current file there is nothing to copy; the new name is still taken.
  d.parameterFilePath.clear();
  // With no current file, the new path is taken but no file is created.
  d.SaveParameterFileAs(dir.File("fresh.prm"));
  EXPECT_EQ(d.parameterFilePath, dir.File("fresh.prm"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("fresh.prm")));
  // An empty target is refused and keeps the path taken before.
  EXPECT_FALSE(d.SaveParameterFileAs(""));
  EXPECT_EQ(d.parameterFilePath, dir.File("fresh.prm"));
  // A copy that cannot be made changes nothing.
  std::string why;
  d.parameterFilePath = old;
  // When the copy cannot be made the call returns false, puts the system error text in why and
  // keeps the old path.
  EXPECT_FALSE(d.SaveParameterFileAs(dir.File("no/such/folder/x.prm"), &why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  EXPECT_EQ(d.parameterFilePath, old);
}
#endif  // _WIN32

// Saves that cannot happen, as a user who is not root meets them.
TEST(WriterDialogSaves, FailuresAreToldAndLoseNothing) {
  // The checks run as a user who is not root, since root ignores the file modes set below; Checks
  // collects failures and the lambda returns their count.
  VEXLOR_EXPECT_UNPRIVILEGED([] {
    Checks c;
    TempDir dir;
    TestClock clock;
    QueuePeer peer;
    FakeSerialDevice device(clock, peer);
    dir.Write("CHIPDEF.INI", StandardChips());
    // The settings a user has, in a file the program may not read.
    const std::string settings = "[Sound]\r\nSound=1\r\n[Tool]\r\nToolTips=1\r\n"
                                 "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";
    const std::string ini = dir.Write("Customize.ini", settings);
    ::chmod(ini.c_str(), 0);
    {
      ScriptedUi ui;
      WriterDialog d(dir.path(), {}, ui, device, clock);
      c.Expect(d.Initialise(), "start-up");
      c.Equal(ui.messages.size(), 0u, "messages at start in a writable folder");
      // The unreadable Customize.ini is not reported at start-up, only when the COM menu tries to
      // save it; the port index stays 0 and the file keeps its bytes.
      d.ChooseComPort(3);
      c.Equal(ui.messages.size(), 1u, "messages after the COM menu");
      if (!ui.messages.empty())
        c.Equal(ui.messages[0].text,
                "Cannot save " + ini + ":\nit cannot be read (Permission denied)", "COM message");
      c.Equal(int{d.settings.comIndex}, 0, "the port stays");
    }
    ::chmod(ini.c_str(), 0600);
    c.Equal(testing::ReadFile(ini), settings, "Customize.ini");

    // A read-only program directory: said once at start, naming it, and not again for
    // every choice; a choice the user saves is still told.
    ::chmod(dir.path().c_str(), 0555);
    {
      ScriptedUi ui;
      WriterDialog d(dir.path(), {}, ui, device, clock);
      c.Expect(d.Initialise(), "start-up read-only");
      c.Equal(ui.messages.size(), 1u, "messages at a read-only start");
      if (!ui.messages.empty())
        c.Expect(ui.messages[0].text.find("The program directory " + dir.path() +
                                          " cannot be written (Permission denied)") == 0,
                 "start message: " + ui.messages[0].text);
      // Chip and crystal choices in the read-only directory add no box after the start message,
      // but the COM menu still adds one.
      d.OnChipChanged(1);
      d.OnCrystalChanged(1);
      c.Equal(ui.messages.size(), 1u, "messages after choices");
      d.ChooseComPort(2);
      c.Equal(ui.messages.size(), 2u, "messages after the COM menu");
    }
    ::chmod(dir.path().c_str(), 0755);
    // Nothing could create DATAFILE.TXT in the read-only directory.
    c.Expect(!std::filesystem::exists(dir.File("DATAFILE.TXT")), "no DATAFILE.TXT");

    // Recent choices the program may not write: one warning for the run.
    const std::string recent = dir.Write("DATAFILE.TXT", "[Recent]\r\nCPU=0\r\n");
    ::chmod(recent.c_str(), 0444);
    {
      ScriptedUi ui;
      WriterDialog d(dir.path(), {}, ui, device, clock);
      d.Initialise();
      // Two chip changes that cannot be saved give a single warning, and the file keeps its bytes.
      d.OnChipChanged(1);
      d.OnChipChanged(3);
      c.Equal(ui.messages.size(), 1u, "one warning for the recent choices");
      if (!ui.messages.empty())
        c.Expect(ui.messages[0].text.find("Cannot save " + recent) == 0,
                 "recent message: " + ui.messages[0].text);
    }
    c.Equal(testing::ReadFile(recent), "[Recent]\r\nCPU=0\r\n", "DATAFILE.TXT");
    return c.failures();
  });
}

TEST_F(WriterDialogTest, CloseReleasesImageAndProgressWindow) {
  WriterDialog& d = Start();
  // An image and a progress window are in place, so Close has both to release.
  d.image = std::make_unique<MemoryImage>();
  ASSERT_NE(d.NewProgress(), nullptr);
  d.Close();
  // Close sets closing, drops the image, destroys the progress window and clears the pointer to
  // it.
  EXPECT_TRUE(d.closing);
  EXPECT_EQ(d.image, nullptr);
  EXPECT_EQ(d.progress, nullptr);
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_TRUE(ui.progress.back()->destroyed);
}

}  // namespace
}  // namespace vexlor
