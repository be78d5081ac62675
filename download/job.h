// What a flash command works on and whom it tells. A command is a function over a Job
// (the protocol object, the chip, the flash window and its offset, the sector table, the
// image) and a JobObserver (progress, Cancel, the operator's answers, and the outcomes,
// which the application turns into numbered reports).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chips/chip_definition.h"
#include "chips/chip_traits.h"
#include "feedback/operation_log.h"
#include "feedback/progress_dialog.h"
#include "feedback/report.h"
#include "hexfile/binary_image_reader.h"
#include "hexfile/memory_image.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"
#include "link/board_protocol.h"
#include "sectors/sector_table.h"

namespace vexlor {

// How a command or one of its steps ended, as the user is told. The application maps
// each to its message, severity and sound.
enum class Outcome {
  // A command ended normally.
  Downloaded,
  Erased,
  Blank,
  Programmed,
  Identical,       // the flash and the hex file agree
  AllDone,         // Full Operation
  Copied,
  // The port.
  PortNotOpened,       // missing, busy, no rate for the crystal
  PortSettingsUnread,  // the driver does not give its settings
  PortSettingsRefused, // the driver refuses the settings or the rate
  LinkWriteFailed,     // a byte did not go out
  LinkReadFailed,      // the read call failed: the device went
  BlockWriteFailed,    // a block or frame did not go out whole
  // The boot loader and the download.
  LoaderTimeout,
  LoaderWrongAnswer,
  BurnInTimeout,
  BurnInWrongAnswer,
  DownloadFailed,      // the special sequence's loader answered wrongly
  KernelFileMissing,
  FileAccessFailed,
  NoMemory,
  // The kernel.
  KernelTimeout,
  ProgramFailed,       // a block was refused or failed its verify
  ReadFailed,          // a read block was refused
  CommunicationError,  // an erase or blank check answered something unknown
  EraseFailed,
  NotBlank,
  NotBlankInFullOperation,
  Different,           // the flash and the hex file differ
  NoHexFile,
};

// The outcome of a port that could not be opened or set.
Outcome PortOutcome(PortError error);

// What the host saw when the boot loader gave no answer it could take, found by listening
// on and by asking again at other rates, so that the report can name the likely cause.
struct NoContact {
  enum class Seen {
    Nothing,        // no byte at all, at any rate asked
    Garbage,        // bytes that are no boot-loader answer, and no rate answered
    LoaderAtRate,   // the chip's kind of boot loader, at another rate (or only later)
    RunningKernel,  // a kernel answered: the board was not reset after the last run
    OtherLoader,    // a boot loader of another kind answered
  };
  Seen seen = Seen::Nothing;
  std::string chip;
  std::string crystal;  // the selected crystal's label
  std::string device;   // the device COMn stands for
  int comPort = 0;
  uint32_t rate = 0;           // the rate the host waited at
  size_t count = 0;            // bytes that came while it waited
  std::vector<uint8_t> bytes;  // the first of them
  uint32_t answeredRate = 0;   // where a probe was answered
  std::string answeredCrystal;  // the crystal of this chip whose rate answered, if any
  bool specialLoader = false;   // the chip's loader is the 'V'/'F' kind
};

// The phases a progress window names.
enum class Phase { Downloading, Erasing, BlankChecking, Programming, ReadingComparing, Copying };

// The flash window of the parameter file. Device addresses include the offset.
struct FlashWindow {
  uint32_t deviceStart = 0;
  uint32_t deviceEnd = 0;  // inclusive
  uint32_t flashSize = 0;
  uint32_t offset = 0;
  int32_t sectorSelect = 0;
};

class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // The command's progress window; null when there is none.
  virtual ProgressDialog* progressDialog() = 0;
  // Tells the user; details are consumed by the report.
  virtual void Report(Outcome outcome, DetailTexts details = {}) = 0;
  // A boot loader that did not answer: the report names what was seen and what to do;
  // a detail of its own (the byte that came) leads.
  virtual void ReportNoContact(Outcome outcome, const NoContact& seen, DetailTexts details = {}) {
    (void)seen;
    Report(outcome, std::move(details));
  }
  // The progress window's words for a phase.
  virtual std::string PhaseText(Phase phase, bool fullOperation) = 0;
  // "Please reset the microcontroller": true when the operator pressed OK.
  virtual bool ConfirmReset() = 0;
  // A damaged block at address: true when the operator wants it sent again.
  virtual bool RetryDamagedBlock(uint32_t address) = 0;
  // Cancel or a declined retry stopped the command: told, and waited for.
  virtual void ShowCanceled() = 0;
  // A file the command reads or writes failed it.
  virtual void DecodeFailed(const DecodeResult& result, const std::string& path) = 0;
  // The hex file was read; what its reader warned of (result.warnings, maybe none) is
  // told, and stands until the next file is read.
  virtual void HexFileRead(const DecodeResult& result, const std::string& path) = 0;
  virtual void BinaryReadFailed(const BinaryReadResult& result, const std::string& path) = 0;
  virtual void OutputFailed(const OutputFile& file) = 0;
  virtual void ImageMemoryFailed() = 0;
  // The download ended: the window offers the kernel's commands, or starts over.
  virtual void DownloadEnded(bool ok) = 0;
  // A command ended normally (the time test records it).
  virtual void Finished(LoggedOperation op) = 0;
  // The test aid that damages about one read block in 128.
  virtual bool DamageReadBlock() { return false; }
  // Nobody is at the screen: no button is pressed, no wait for the reset button.
  virtual bool unattended() const = 0;
};

// The context of one command.
struct Job {
  BoardProtocol& board;
  const ChipDefinition& chip;
  int crystalIndex = 0;
  FlashWindow window;
  const SectorTable& sectors;
  std::unique_ptr<MemoryImage>& image;  // the decoded hex file, made by DecodeHexFile
  std::string programDir;               // ends with '/'
  std::string chipdefPath;
  std::string hexFilePath;
  int comPort = 1;                      // COMn the download opens
  // The command-line arguments after the program name (the reset prompt's rule).
  std::vector<std::string> args;
  bool kernelLoaded = false;

  const ChipTraits& traits() const { return board.traits(); }
  SerialLink& link() { return board.link(); }
};

}  // namespace vexlor
