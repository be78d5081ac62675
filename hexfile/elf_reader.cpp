#include "hexfile/elf_reader.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "hexfile/hex_file_open.h"
#include "hexfile/window_store.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

bool LibelfReady() {
  static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

// Closes what was opened, whatever way the reading ends.
class ElfFile {
 public:
  explicit ElfFile(int fd) : fd_(fd), elf_(elf_begin(fd, ELF_C_READ, nullptr)) {}
  ~ElfFile() {
    if (elf_) elf_end(elf_);
    ::close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  Elf* get() const { return elf_; }

 private:
  int fd_;
  Elf* elf_;
};

DecodeResult Failed(DecodeError error, std::string detail, int segment = 0) {
  DecodeResult r;
  r.format = HexFormat::Elf;
  r.error = error;
  r.line = segment;
  r.detail = std::move(detail);
  return r;
}

struct MachineName {
  unsigned machine;
  const char* name;
  bool target;  // a core these microcontrollers may have: its programs are loaded
};

// The cores of 32-bit microcontrollers that a flash image may be linked for, and the
// hosts whose programs are the usual mistake (a program of the build machine itself).
constexpr MachineName kMachines[] = {
    {EM_68K, "Motorola 68000", true},
    {EM_PPC, "PowerPC", true},
    {EM_ARM, "Arm", true},
    {EM_SH, "SuperH", true},
    {EM_H8_300H, "H8/300H", true},
    {EM_H8S, "H8S", true},
    {EM_V850, "V850/RH850", true},
    {EM_M32R, "M32R", true},
    {EM_RX, "RX", true},
    {EM_RISCV, "RISC-V", true},
    {EM_386, "Intel 80386", false},
    {EM_X86_64, "x86-64", false},
    {EM_AARCH64, "AArch64", false},
    {EM_MIPS, "MIPS", false},
    {EM_PPC64, "PowerPC64", false},
    {EM_S390, "S/390", false},
    {EM_SPARCV9, "SPARC V9", false},
    {EM_AVR, "AVR (8-bit)", false},
    {EM_MSP430, "MSP430 (16-bit)", false},
};

const char* ElfTypeName(unsigned type) {
  switch (type) {
    case ET_REL:
      return "a relocatable object (not yet linked)";
    case ET_EXEC:
      return "an executable";
    case ET_DYN:
      return "a shared object or position-independent executable";
    case ET_CORE:
      return "a core dump";
    default:
      return "a file of unknown type";
  }
}

// Empty when the header is that of a program for the target: a linked executable (not a
// relocatable one, whose addresses mean nothing yet) for one of its cores. A host program
// such as /usr/bin/true would otherwise have its own header programmed at address 0.
std::string RefusalOf(const std::string& name, const GElf_Ehdr& header) {
  const MachineName* machine = nullptr;
  for (const MachineName& m : kMachines)
    if (m.machine == header.e_machine) machine = &m;
  if (machine && machine->target && header.e_type == ET_EXEC) return {};
  char text[320];
  std::snprintf(text, sizeof text,
                "%s holds %s for %s (e_machine %u, e_type %u): not a program for these "
                "microcontrollers",
                name.c_str(), ElfTypeName(header.e_type),
                machine ? machine->name : "an unknown machine", unsigned{header.e_machine},
                unsigned{header.e_type});
  return text;
}

}  // namespace

DecodeResult DecodeElfInto(const std::string& path, std::span<uint8_t> buffer,
                           uint32_t imageBase, uint32_t highest) {
  DecodeResult result;
  result.format = HexFormat::Elf;
  if (WindowSize(imageBase, highest) > buffer.size()) {
    result.error = DecodeError::WindowTooLarge;
    return result;
  }
  const int fd = OpenHexFileForReading(path);
  if (fd < 0) {
    result.error = DecodeError::OpenFailed;
    return result;
  }
  const std::string name = FileNameOf(path);
  if (!LibelfReady()) {
    ::close(fd);
    return Failed(DecodeError::ReadFailed, name + ": the ELF library cannot be used");
  }
  // The magic number tells a file that is no ELF at all from one cut short, which libelf
  // does not tell apart.
  char magic[SELFMAG];
  if (::pread(fd, magic, SELFMAG, 0) != SELFMAG || std::memcmp(magic, ELFMAG, SELFMAG) != 0) {
    ::close(fd);
    return Failed(DecodeError::NotElf, name + " is not an ELF file");
  }
  const std::string tableCut = name + " is cut short: its program header table is incomplete";
  ElfFile file(fd);
  Elf* elf = file.get();
  size_t rawSize = 0;
  const char* raw = elf ? elf_rawfile(elf, &rawSize) : nullptr;
  GElf_Ehdr header;
  if (!raw || elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &header))
    return Failed(DecodeError::Truncated, name + " is cut short: its ELF header is incomplete");
  if (std::string refusal = RefusalOf(name, header); !refusal.empty())
    return Failed(DecodeError::NotForTarget, std::move(refusal));
  size_t segments = 0;
  if (elf_getphdrnum(elf, &segments) != 0) return Failed(DecodeError::Truncated, tableCut);
  // libelf counts a table that runs past the end of the file as no table at all.
  const uint64_t counted = header.e_phnum == PN_XNUM ? segments : header.e_phnum;
  if (header.e_phoff > rawSize || counted * header.e_phentsize > rawSize - header.e_phoff)
    return Failed(DecodeError::Truncated, tableCut);

  WindowStore store(buffer, imageBase, highest);
  bool loadable = false;
  for (size_t i = 0; i < segments; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(elf, static_cast<int>(i), &ph)) return Failed(DecodeError::Truncated, tableCut);
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    loadable = true;
    char where[160];
    if (ph.p_offset > rawSize || ph.p_filesz > rawSize - ph.p_offset) {
      std::snprintf(where, sizeof where,
                    " is cut short: segment %zu needs bytes up to 0x%" PRIX64
                    " of a file of 0x%zX bytes",
                    i, static_cast<uint64_t>(ph.p_offset) + ph.p_filesz, rawSize);
      return Failed(DecodeError::Truncated, name + where, static_cast<int>(i));
    }
    const DecodeError error =
        store.Store(ph.p_paddr, reinterpret_cast<const uint8_t*>(raw) + ph.p_offset, ph.p_filesz);
    if (error != DecodeError::None) {
      std::snprintf(where, sizeof where,
                    "address error in segment %zu (0x%08" PRIX64 "-0x%08" PRIX64 ")", i,
                    static_cast<uint64_t>(ph.p_paddr),
                    static_cast<uint64_t>(ph.p_paddr + ph.p_filesz - 1));
      return Failed(error, where, static_cast<int>(i));
    }
  }
  if (!loadable)
    return Failed(DecodeError::NothingToLoad,
                  name + " has no loadable segment (an object file not yet linked?)");
  store.Describe(result);
  return result;
}

std::string ElfUnreadableReason(const std::string&) { return std::string(); }

}  // namespace vexlor
