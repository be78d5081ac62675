// vexlor-cli convert, run as a separate program the way a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/full_disk.h"
#include "platform/testing/temp_dir.h"

namespace {

using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ConvertTest : public ::testing::Test {
 protected:
  // shellPrefix: shell words before the program ("ulimit -f 256;").
  Outcome Run(const std::vector<std::string>& args, const std::string& shellPrefix = "") {
    std::string cmd = shellPrefix + Quote(std::string(VEXLOR_BIN_DIR) + "/vexlor-cli");
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote(dir.File("stdout")) + " 2>" + Quote(dir.File("stderr"));
    const int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = dir.Read("stdout");
    o.err = dir.Read("stderr");
    return o;
  }

  static bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string RandomBin(const std::string& name, size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    return dir.Write(name, bytes);
  }

  TempDir dir;
};

TEST_F(ConvertTest, HelpAndUsage) {
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("convert"), std::string::npos);
  Outcome verbHelp = Run({"convert", "--help"});
  EXPECT_EQ(verbHelp.status, 0);
  EXPECT_NE(verbHelp.out.find("--param"), std::string::npos);

  EXPECT_EQ(Run({"frobnicate"}).status, 2);
  EXPECT_EQ(Run({"convert", "only-one"}).status, 2);
  Outcome bad = Run({"convert", "a.mhx", "b.bin", "--start", "xyz", "--size", "10"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("xyz"), std::string::npos);
}

TEST_F(ConvertTest, DecoderErrorsReachStandardErrorAndNothingIsWritten) {
  const std::string in = dir.Write("bad.mhx", "S0030000FC\r\nS1130000000102030405060708090A0B0C0D0E0F75\r\n");
  Outcome o = Run({"convert", in, dir.File("out.bin")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("decode error in 2"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));

  // A record past the given window.
  const std::string hi = dir.Write("hi.mhx", "S2050100000AEF\n");
  Outcome a = Run({"convert", hi, dir.File("o.mhx"), "--start", "0", "--size", "10000"});
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.err.find("address error in 1"), std::string::npos) << a.err;

  Outcome missing = Run({"convert", dir.File("none.mhx"), dir.File("o.bin")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("file open error"), std::string::npos);
}

// An output that does not fit: the old file stays whole, nothing else is left beside
// it, and the error says why.
TEST_F(ConvertTest, AFullDiskLeavesTheOldOutputWhole) {
  const std::string in = RandomBin("in.bin", 1 << 20, 3);
  for (const bool smallDisk : {true, false}) {
    for (const char* name : {"old.mhx", "old.bin"}) {
      SCOPED_TRACE(std::string(name) + (smallDisk ? " small disk" : " file size limit"));
      vexlor::testing::SmallDisk disk(256 * 1024);
      if (smallDisk && !disk.mounted()) continue;  // mounting needs root
      TempDir plain;
      const std::string out = (smallDisk ? disk.path() : plain.path()) + name;
      std::ofstream(out, std::ios::binary) << "the old output";
      if (smallDisk) {
        ASSERT_TRUE(disk.Fill());
      }
      // 256 blocks of 512 or 1024 bytes, as the shell counts them: far less than a
      // MiB, far more than the messages.
      const Outcome o = Run({"convert", in, out}, smallDisk ? "" : "trap '' XFSZ; ulimit -f 256; ");
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(ReadFile(out), "the old output");
      std::vector<std::string> names;
      for (const auto& e :
           std::filesystem::directory_iterator(smallDisk ? disk.path() : plain.path()))
        if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{name});
      const bool binary = std::string(name).ends_with(".bin");
      const std::string said = binary      ? " No.017 file access error"
                               : smallDisk ? "ERROR : DISK FULL ERROR (No space left on device)"
                                           : "ERROR : WRITE FILE ERROR";
      EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
    }
  }
}

TEST_F(ConvertTest, BinaryToSFormatAndBackWithAParameterFileWindow) {
  const std::string bin = RandomBin("in.bin", 0x1000, 7);
  const std::string prm =
      dir.Write("w.prm", "[Chip]\r\nSTARTADDRESS=080000\r\nROMSIZE=1000\r\nOFFSET=100000\r\n");
  Outcome toS = Run({"convert", bin, dir.File("mid.mhx"), "--param", prm});
  ASSERT_EQ(toS.status, 0) << toS.err;
  const std::string text = dir.Read("mid.mhx");
  EXPECT_EQ(text.substr(0, 16), "S005000046575D\r\n");
  EXPECT_EQ(text.substr(16, 10), "S214080000");  // device 0x180000 less the offset
  EXPECT_EQ(text.substr(text.size() - 14), "S804000000FB\r\n");
  EXPECT_EQ(text.size(), 16 + 0x100 * 46 + 14);

  Outcome back = Run({"convert", dir.File("mid.mhx"), dir.File("back.bin"), "--start", "80000H",
                      "--size", "0x1000", "--offset", "100000"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(dir.Read("back.bin"), ReadFile(bin));
}

TEST_F(ConvertTest, OutputHoldsExactlyTheWindow) {
  // 0x305 bytes: not a whole number of 512-byte blocks, nor of 16-byte lines.
  const std::string bin = RandomBin("in.bin", 0x305, 9);
  ASSERT_EQ(Run({"convert", bin, dir.File("o.mhx")}).status, 0);
  const std::string text = dir.Read("o.mhx");
  EXPECT_EQ(text.size(), 16 + 48 * 46 + (14 + 2 * 5) + 14);
  EXPECT_EQ(text.substr(text.size() - 14 - 24, 8), "S2090003");  // the short last line
  // The file reads back with the very window it was written for.
  Outcome same = Run({"convert", dir.File("o.mhx"), dir.File("o.bin"), "--size", "305"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(dir.Read("o.bin"), ReadFile(bin));

  // A parameter file with ROMSIZE 0 has an empty window, not a large one.
  const std::string empty = dir.Write("empty.prm", "[Chip]\r\nSTARTADDRESS=0\r\nROMSIZE=0\r\n");
  Outcome refused = Run({"convert", bin, dir.File("e.mhx"), "--param", empty});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the flash window is empty (ROMSIZE 0)"), std::string::npos)
      << refused.err;

  // An input without data gives an S-format file of header and end only.
  const std::string none = dir.Write("none.mhx", "S0030000FC\nS5030000FC\nS9030000FC\n");
  ASSERT_EQ(Run({"convert", none, dir.File("none.out.mhx")}).status, 0);
  EXPECT_EQ(dir.Read("none.out.mhx"), "S005000046575D\r\nS804000000FB\r\n");
}

struct ToolCase {
  const char* name;
  const char* addressLength;
  size_t size;
  const char* srecOffset;              // where srec_cat places the data
  std::vector<std::string> window;     // vexlor-cli options for it
};

class ConvertAgainstObjcopy : public ConvertTest, public ::testing::WithParamInterface<ToolCase> {};

// Files made by an independent converter, read back by an independent converter: our
// binary output must match byte for byte.
TEST_P(ConvertAgainstObjcopy, SameBinaryOutput) {
  if (!Have("srec_cat") || !Have("objcopy")) GTEST_SKIP() << "srec_cat or objcopy missing";
  const ToolCase& c = GetParam();
  const std::string bin = RandomBin("src.bin", c.size, static_cast<unsigned>(c.size));
  const std::string srec = dir.File("src.mhx");
  std::string cmd = "srec_cat " + Quote(bin) + " -binary -offset " + c.srecOffset + " -o " +
                    Quote(srec) + " -motorola -address-length=" + c.addressLength;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string reference = dir.File("objcopy.bin");
  cmd = "objcopy -I srec -O binary " + Quote(srec) + " " + Quote(reference);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::vector<std::string> args = {"convert", srec, dir.File("ours.bin")};
  args.insert(args.end(), c.window.begin(), c.window.end());
  Outcome o = Run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string ours = dir.Read("ours.bin");
  EXPECT_EQ(ours.size(), c.size);
  EXPECT_TRUE(ours == ReadFile(reference)) << "outputs differ";
  EXPECT_TRUE(ours == ReadFile(bin));
}

INSTANTIATE_TEST_SUITE_P(
    Records, ConvertAgainstObjcopy,
    ::testing::Values(ToolCase{"S1", "2", 0xC001, "0", {}},
                      ToolCase{"S2", "3", 300001, "0", {}},
                      ToolCase{"S3", "4", 70000, "0x20000000", {"--start", "20000000", "--size", "11170"}}),
    [](const auto& info) { return info.param.name; });

struct MadeCase {
  const char* name;
  const char* make;     // shell command run in the test directory: src.bin -> src.<ext>
  const char* input;    // the file it makes
  const char* bfdName;  // objcopy's name for its format
  std::vector<std::string> window;
};

class ConvertToolchainFiles : public ConvertTest, public ::testing::WithParamInterface<MadeCase> {};

// Intel HEX and ELF files as toolchains write them: our reading must match objcopy's
// byte for byte (gaps as 0xFF, as in erased flash).
TEST_P(ConvertToolchainFiles, SameBinaryAsObjcopy) {
  if (!Have("srec_cat") || !Have("objcopy") || !Have("ld")) GTEST_SKIP() << "binutils or srecord missing";
  const MadeCase& c = GetParam();
  RandomBin("src.bin", 70000, 3);
  RandomBin("data.bin", 100, 4);
  std::string cmd = "cd " + Quote(dir.path()) + " && " + c.make;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  cmd = "objcopy -I " + std::string(c.bfdName) + " -O binary --gap-fill 0xff " +
        Quote(dir.File(c.input)) + " " + Quote(dir.File("objcopy.bin"));
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::vector<std::string> args = {"convert", dir.File(c.input), dir.File("ours.bin")};
  args.insert(args.end(), c.window.begin(), c.window.end());
  const Outcome o = Run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string ours = dir.Read("ours.bin");
  EXPECT_GT(ours.size(), 0u);
  EXPECT_TRUE(ours == dir.Read("objcopy.bin"))
      << "ours " << ours.size() << " bytes, objcopy's " << dir.Read("objcopy.bin").size();
}

// The ELF files: code linked to run from RAM at 0x20000000 but loaded at 0x80000, data
// loaded at 0x81000 with a .bss tail that is not in the file. The host's linker makes them
// for the host's machine, which is refused as no program for a microcontroller:
// e_machine becomes Arm's (40, as `machine`: its two bytes in the file's byte order).
#define VEXLOR_LINK_ELF(oformat, machine)                                                  \
  "objcopy -I binary -O elf32-i386 --rename-section .data=.text,alloc,load,contents,code " \
  "src.bin text.o && objcopy -I binary -O elf32-i386 data.bin data.o && "                  \
  "printf 'SECTIONS { .text 0x20000000 : AT(0x80000) { *(.text) } "                        \
  ".data 0x20020000 : AT(0x92000) { *(.data) } .bss : { . += 0x100; } }' > l.ld && "       \
  "ld -m elf_i386 -n -e 0 -T l.ld " oformat                                                \
  " -o src.elf text.o data.o && "                                                          \
  "printf '" machine "' | dd of=src.elf bs=1 seek=18 conv=notrunc status=none"

INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertToolchainFiles,
    ::testing::Values(
        // Extended linear addresses (04) across 64 KiB boundaries.
        MadeCase{"IntelHexLinear",
                 "srec_cat src.bin -binary -offset 0x30000 -o src.hex -intel",
                 "src.hex",
                 "ihex",
                 {"--start", "30000", "--size", "11170"}},
        // Extended segment addresses (02) and a start address (03).
        MadeCase{"IntelHexSegment",
                 "objcopy -I binary -O ihex --change-addresses 0x8000 src.bin src.ihx",
                 "src.ihx",
                 "ihex",
                 {"--start", "8000", "--size", "11170"}},
        MadeCase{"ElfLittleEndian",
                 VEXLOR_LINK_ELF("", "\\050\\000"),
                 "src.elf",
                 "elf32-little",
                 {"--start", "80000", "--size", "12064"}},
        MadeCase{"ElfBigEndian",
                 VEXLOR_LINK_ELF("--oformat elf32-big", "\\000\\050"),
                 "src.elf",
                 "elf32-big",
                 {"--start", "80000", "--size", "12064"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConvertTest, IntelHexAndElfAreReadNotWritten) {
  const std::string in = dir.Write("a.mhx", "S1130000000102030405060708090A0B0C0D0E0F74\n");
  for (const char* name : {"out.hex", "out.IHX", "out.elf", "out.axf"}) {
    const Outcome o = Run({"convert", in, dir.File(name)});
    EXPECT_EQ(o.status, 2) << name;
    EXPECT_NE(o.err.find("is read, not written"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File(name)));
  }
  const Outcome bad = Run({"convert", dir.Write("x.elf", "no records\n"), dir.File("p.bin")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("x.elf is not an ELF file"), std::string::npos) << bad.err;
}

// Files as they come: an ELF under a toolchain's ".out", S-records saved with a byte order
// mark, a file whose name says another format (read by its content, with a warning), a
// file cut short after whole lines (read, with a warning naming it), a host program
// (refused, naming its machine and type).
TEST_F(ConvertTest, InputIsReadByItsContentWithWarningsForWhatLooksWrong) {
  const std::string s1 = "S1130000000102030405060708090A0B0C0D0E0F74\n";
  struct Case {
    const char* name;
    std::string content;
    int status;
    std::vector<std::string> err;  // each must be on standard error; none when empty
  } cases[] = {
      {"bom.mhx", "\xEF\xBB\xBF" + s1 + "S9030000FC\r\n", 0, {}},
      {"app.ihex", ":0400000000010203F6\n:00000001FF\n", 0, {}},
      {"app.elf",
       ":0400000000010203F6\n:00000001FF\n",
       0,
       {"app.elf: warning: app.elf holds Intel HEX records, not ELF as its name says: read "
        "as Intel HEX\n"}},
      {"cut.mhx",
       "S0030000FC\n" + s1,
       0,
       {"cut.mhx: warning: no end record (S7, S8 or S9) after line 2: the file may have "
        "been cut short\n"}},
      {"cut.hex",
       ":0400000000010203F6\n",
       0,
       {"cut.hex: warning: no end record (type 01) after line 1: the file may have been cut "
        "short\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run({"convert", dir.Write(c.name, c.content), dir.File("o.bin")});
    EXPECT_EQ(o.status, c.status) << o.err;
    for (const std::string& e : c.err) {
      EXPECT_NE(o.err.find(e), std::string::npos) << o.err;
    }
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(dir.Read("o.bin").substr(0, 3), std::string("\x00\x01\x02", 3));
    std::filesystem::remove(dir.File("o.bin"));
  }
  // Intel HEX records across a 64 KiB boundary, as the format allows: the address runs on
  // under an extended linear address (04) and wraps within the segment under 02.
  const std::string linear =
      ":020000040001F9\n:10FFF800000102030405060708090A0B0C0D0E0F81\n"
      ":00000001FF\n";
  Outcome o = Run({"convert", dir.Write("linear.hex", linear), dir.File("l.bin"), "--start",
                   "1FFF8", "--size", "10"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.Read("l.bin"), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"
                                           "\x0B\x0C\x0D\x0E\x0F",
                                           16));
  const std::string segment =
      ":020000021000EC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n"
      ":00000001FF\n";
  o = Run({"convert", dir.Write("segment.hex", segment), dir.File("s.bin"), "--start", "10000",
           "--size", "10000"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string wrapped = dir.Read("s.bin");
  ASSERT_EQ(wrapped.size(), 0x10000u);
  EXPECT_EQ(wrapped.substr(0, 9), std::string("\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\xFF", 9));
  EXPECT_EQ(wrapped.substr(0xFFF8), std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8));

#ifndef _WIN32
  if (!Have("ld") || !Have("objcopy")) GTEST_SKIP() << "binutils missing";
  std::string cmd = "cd " + Quote(dir.path()) +
                    " && printf 'ABCD' > src.bin && printf 'x' > data.bin && " +
                    VEXLOR_LINK_ELF("", "\\050\\000") + " && mv src.elf firmware.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Outcome out = Run({"convert", dir.File("firmware.out"), dir.File("f.bin"), "--start",
                           "80000", "--size", "12064"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(dir.Read("f.bin").substr(0, 5), "ABCD\xFF");

  // The host's own program: its header would be programmed at address 0.
  std::filesystem::copy_file("/bin/true", dir.File("t.elf"));
  const Outcome host = Run({"convert", dir.File("t.elf"), dir.File("t.bin")});
  EXPECT_EQ(host.status, 1);
  EXPECT_NE(host.err.find("t.elf holds a"), std::string::npos) << host.err;
  EXPECT_NE(host.err.find("not a program for these microcontrollers"), std::string::npos)
      << host.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.bin")));
#endif
}

}  // namespace
