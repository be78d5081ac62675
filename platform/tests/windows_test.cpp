// What the Windows platform sources add: COM names, Windows paths, Unicode file names
// and the settings files' safe replace through the Win32 calls. Run under Wine in CI.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/com_ports.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/process_start.h"
#include "platform/program_dir.h"
#include "platform/testing/temp_dir.h"
#include "platform/windows/text.h"
#include "platform/windows/win32_serial.h"

namespace vexlor {
namespace {

using testing::TempDir;

// Win32DevicePath adds the device-namespace prefix only to COM followed by a number, as with COM3,
// COM12 and COM255, and upper-cases it, so "com12" becomes \\.\COM12. An already prefixed name, a
// bare COM, trailing letters, four digits (COM1234) or a Linux path come back unchanged.
TEST(WindowsComPorts, ComNamesBecomeDevicePathsAndOtherPathsStay) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"COM3", "\\\\.\\COM3"},   {"com12", "\\\\.\\COM12"}, {"COM255", "\\\\.\\COM255"},
      {"\\\\.\\COM40", "\\\\.\\COM40"}, {"COM", "COM"},     {"COMX", "COMX"},
      {"COM1x", "COM1x"},        {"COM1234", "COM1234"},   {"/dev/ttyS0", "/dev/ttyS0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Win32DevicePath(c.in), c.out) << c.in;
}

TEST(WindowsComPorts, WithoutAnEntryComNIsThePortItselfAndAnEntryStillCounts) {
  TempDir dir;
  // A fresh TempDir holds no Customize.ini, so port 5 maps to its own name and counts as unmapped.
  EXPECT_EQ(ComDevicePath(dir.path(), 5), "COM5");
  EXPECT_FALSE(ComPortMapped(dir.path(), 5));
  EXPECT_EQ(DefaultComMappingNote(5), "");  // nothing to explain: COM5 is COM5
  // The entry is stored in Customize.ini under [Ports] with CRLF line ends. From then on port 2
  // counts as mapped, even though its target is itself a COM port.
  ASSERT_TRUE(SetComDevicePath(dir.path(), 2, "\\\\.\\COM40"));
  EXPECT_EQ(ComDevicePath(dir.path(), 2), "\\\\.\\COM40");
  EXPECT_TRUE(ComPortMapped(dir.path(), 2));
  EXPECT_EQ(dir.Read("Customize.ini"), "[Ports]\r\nCOM2=\\\\.\\COM40\r\n");
}

// A Linux device path or a file copied into a station's set-up would never open here.
TEST(WindowsComPorts, OnlyPortNamesTheSystemOpensMayStandForACom) {
  // An empty device is no problem. \\.\CNCA0 passes as a plain name in the device namespace,
  // though it is no COM word.
  for (const char* good : {"", "COM3", "com40", "COM256", "\\\\.\\COM12", "\\\\.\\CNCA0"})
    EXPECT_EQ(ComDeviceProblem(good), "") << good;
  // Refused here: a Linux path, a drive path, COM0, a trailing letter, the bare prefix, and a
  // prefixed path holding a colon or backslash.
  for (const char* bad :
       {"/dev/ttyUSB0", "C:\\ports\\COM3", "COM0", "COM3x", "ttyS0", "\\\\.\\", "\\\\.\\C:\\x"})
    EXPECT_NE(ComDeviceProblem(bad), "") << bad;
  EXPECT_EQ(ComDeviceProblem("/dev/ttyUSB0"),
            "'/dev/ttyUSB0' is no Windows serial port: name it as the device manager does "
            "(COM3, or \\\\.\\COM3)");
}

// COM199 is expected to be absent. With an empty port list, DescribeDevice falls back to the
// presence check.
TEST(WindowsComPorts, APortThatIsNotThereIsRefusedWithItsReason) {
  Win32SerialDevice device;
  EXPECT_EQ(device.Open("COM199", 9600), PortError::CannotOpen);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_NE(device.OpenError(), "");
  EXPECT_FALSE(DevicePresent("COM199"));
  EXPECT_EQ(DescribeDevice("COM199", {}), "not present");
}

TEST(WindowsPaths, DriveAndServerPathsAreAbsoluteAndBothSeparatorsCount) {
  for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x", "//server/share"})
    EXPECT_TRUE(IsAbsolutePath(p)) << p;
  // C:x is relative to the drive's current folder and \x to the current drive's root, so neither
  // counts as absolute.
  for (const char* p : {"x", "C:x", "\\x", "", "sample.mhx"}) EXPECT_FALSE(IsAbsolutePath(p)) << p;
  EXPECT_EQ(FileNameOf("C:\\a/b\\c.mhx"), "c.mhx");
  // Both functions split at the last separator of either kind, and DirectoryOf keeps that
  // separator.
  EXPECT_EQ(DirectoryOf("C:\\a/b\\c.mhx"), "C:\\a/b\\");
  // é is two UTF-8 bytes but one UTF-16 unit, so the string is five bytes and four units.
  EXPECT_EQ(PathLength("C:\\\xc3\xa9"), 4u);  // UTF-16 units, not bytes
}

TEST(WindowsFiles, NamesWithAnyLettersWork) {
  TempDir dir;
  // "Prüfstand Ω": outside any code page's ASCII, as a user's folder name may well be.
  const std::string folder = dir.path() + "Pr\xc3\xbc" "fstand \xce\xa9\\sub\\";
  ASSERT_TRUE(MakeDirectories(folder));
  EXPECT_TRUE(DirectoryExists(folder));
  const std::string ini = folder + "Customize.ini";
  ASSERT_TRUE(ini::WriteString(ini, "Ports", "COM1", "COM40"));
  EXPECT_EQ(ini::GetString(ini, "Ports", "COM1", ""), "COM40");
  EXPECT_EQ(RegularFilesIn(folder), std::vector<std::string>{"Customize.ini"});
  std::string data, why;
  EXPECT_EQ(ReadRegularFile(ini, &data, &why), ReadState::Read) << why;
  EXPECT_EQ(data, "[Ports]\r\nCOM1=COM40\r\n");
  EXPECT_TRUE(SameFile(ini, folder + "CUSTOMIZE.INI"));  // one file, two spellings
  EXPECT_EQ(ReadRegularFile(folder + "none.ini", &data, &why), ReadState::Missing);
  // A folder exists but is no regular file, so it reads as Unreadable rather than Missing.
  EXPECT_EQ(ReadRegularFile(folder, &data, &why), ReadState::Unreadable);
}

TEST(WindowsFiles, AReadOnlySettingsFileIsLeftAsItWasAndNoTemporaryFileStays) {
  TempDir dir;
  const std::string f = dir.Write("DATAFILE.TXT", "[Recent]\r\nCPU=1\r\n");
  // The read-only attribute makes the replace fail while the file stays readable.
  ASSERT_TRUE(SetFileAttributesW(win::Wide(f).c_str(), FILE_ATTRIBUTE_READONLY));
  std::string why;
  EXPECT_FALSE(ini::WriteString(f, "Recent", "CPU", "2", &why));
  // rfind from position 0 can only match at the start, so this checks that why begins with the
  // prefix.
  EXPECT_EQ(why.rfind("it cannot be written (", 0), 0u) << why;
  EXPECT_EQ(dir.Read("DATAFILE.TXT"), "[Recent]\r\nCPU=1\r\n");
  SetFileAttributesW(win::Wide(f).c_str(), FILE_ATTRIBUTE_NORMAL);
  // A writable one is replaced, keeping its other lines.
  ASSERT_TRUE(ini::WriteString(f, "Recent", "RATE", "3", &why)) << why;
  // The new key is appended at the end of its section, and the existing lines are kept.
  EXPECT_EQ(dir.Read("DATAFILE.TXT"), "[Recent]\r\nCPU=1\r\nRATE=3\r\n");
  // Only the settings file remains in the folder, so the replace left no temporary file behind.
  EXPECT_EQ(RegularFilesIn(dir.path()), std::vector<std::string>{"DATAFILE.TXT"});
}

TEST(WindowsFiles, CopiesNeverReplaceAndOutputFilesAreKnownByIdentity) {
  TempDir dir;
  const std::string src = dir.Write("CHIPDEF.INI", "new");
  const std::string dst = dir.Write("user/CHIPDEF.INI", "mine");
  std::string error;
  // An existing destination is reported as Exists, and its contents stay as they were.
  EXPECT_EQ(CopyFileNoReplace(src, dst, &error), CopyOutcome::Exists);
  EXPECT_EQ(dir.Read("user/CHIPDEF.INI"), "mine");
  EXPECT_EQ(CopyFileNoReplace(src, dir.File("user/kernel.bin"), &error), CopyOutcome::Copied)
      << error;
  EXPECT_EQ(dir.Read("user/kernel.bin"), "new");
  EXPECT_EQ(RegularFilesIn(dir.File("user")),
            (std::vector<std::string>{"CHIPDEF.INI", "kernel.bin"}));

  const int fd = OpenForWriting(dir.File("out.mhx"));
  ASSERT_GE(fd, 0);
  // The identity taken from the open descriptor must equal the one taken from its path, and must
  // differ from another file's.
  const FileIdentity id = IdentityOf(fd);
  EXPECT_TRUE(id.regular);
  EXPECT_TRUE(id == IdentityOfPath(dir.File("out.mhx")));
  EXPECT_FALSE(id == IdentityOfPath(src));
  EXPECT_LT(OpenRegularFileForReading(dir.File("user")), 0);  // a folder is no hex file
}

TEST(WindowsProcess, TheProgramDirectoryComesFromTheModuleAndTheUsersLocalAppData) {
  const std::string exe = ExecutablePath();
  EXPECT_TRUE(IsAbsolutePath(exe)) << exe;
  EXPECT_EQ(FileNameOf(exe), "platform_tests.exe");
  TempDir dir;
  // LOCALAPPDATA is set both through the Win32 call and through the C runtime's _wputenv, so code
  // reading it either way sees the temporary folder.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", win::Wide(dir.path() + "Local").c_str()));
  _wputenv((L"LOCALAPPDATA=" + win::Wide(dir.path() + "Local")).c_str());
  ProgramDirInputs in = ProgramDirInputsNow(std::nullopt);
  // Clearing vexlorHome leaves the per-user folder as the choice: the LOCALAPPDATA set above plus
  // vexlor\.
  in.vexlorHome.reset();
  const ProgramDirChoice c = ChooseProgramDirectory(in);
  ASSERT_TRUE(c.ok()) << c.problem;
  EXPECT_EQ(c.source, ProgramDirSource::PerUser);
  EXPECT_EQ(c.dir, dir.path() + "Local\\vexlor\\");
  // With xdgDataHome also cleared, no per-user folder remains, and the choice fails with NoHome
  // instead of falling back.
  in.xdgDataHome.reset();
  EXPECT_EQ(ChooseProgramDirectory(in).error, ProgramDirError::NoHome);
}

TEST(WindowsProcess, TheLockOfAFolderIsHeldByOneHolderAtATime) {
  TempDir dir;
  // Holding the lock in an optional lets the test release it mid-test with reset().
  std::optional<ScopedFileLock> first(std::in_place, dir.path());
  ASSERT_TRUE(first->held());
  // The same folder without its trailing separator is the same lock: a holder in another
  // thread waits until the first lets go.
  std::atomic<bool> second{false};
  std::thread other([&] {
    // substr drops the trailing separator, so this names the same folder in a different spelling.
    ScopedFileLock lock(dir.path().substr(0, dir.path().size() - 1));
    second = lock.held();
  });
  // After 300 ms the other thread must still be waiting, so second is still false.
  Sleep(300);
  EXPECT_FALSE(second.load());
  // Releasing the first lock lets the other thread take it, and join waits until it has recorded
  // that.
  first.reset();
  other.join();
  EXPECT_TRUE(second.load());
}

TEST(WindowsClock, TheTickMovesWithRealTime) {
  RealClock clock;
  const uint32_t before = clock.TickMs();
  clock.SleepMs(50);
  // Unsigned subtraction keeps the difference right even if the 32-bit tick wraps between the two
  // reads.
  const uint32_t elapsed = clock.TickMs() - before;
  EXPECT_GE(elapsed, 30u);  // milliseconds (the system tick is 16 ms coarse)
}

}  // namespace
}  // namespace vexlor
