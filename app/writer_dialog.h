// WriterDialog: the owner of all run state. Its operations are spread over the
// subsystem folders (download/, operations/, link/, feedback/, hexfile/, sectors/);
// this header is the one place that lists them. Toolkit-free: the Qt window renders
// `controls` and forwards user actions to the handlers below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_controls.h"
#include "chips/chip_definition.h"
#include "chips/chip_traits.h"
#include "feedback/operation_log.h"
#include "feedback/progress_dialog.h"
#include "feedback/report.h"
#include "hexfile/memory_image.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/ui_port.h"
#include "sectors/sector_table.h"
#include "settings/user_settings.h"

namespace vexlor {

// Outcome of one block read exchange.
enum class ReadOutcome {
  Ok,           // 512 intact data bytes
  WriteFailed,  // the announcement could not be written (WriteByte reported 216)
  Timeout,      // no status within 5 s
  BadStatus,    // a status other than '1'
  ReadFailed,   // the 514-byte read call failed
  Stopped,      // Cancel, or No to the CRC prompt
  LineErrorLimit,  // the port kept flagging line errors (bounded repeats)
};

class WriterDialog {
 public:
  // programDir ends with '/'; args are the command-line arguments after the program
  // name (any argument means batch mode).
  WriterDialog(std::string programDir, std::vector<std::string> args, UiPort& ui,
               SerialDevice& device, Clock& clock);
  ~WriterDialog();
  WriterDialog(const WriterDialog&) = delete;
  WriterDialog& operator=(const WriterDialog&) = delete;

  // ---------------------------------------------------------------- app/ (start-up)
  // Start-up steps 3 to 8 and 11. False after a start-up failure (already shown with
  // caption "vexlor"): the program ends.
  bool Initialise();
  // Batch mode: Full Operation at once. Returns the process exit status (0 when the
  // result file says OK).
  int RunBatch();
  void UpdateChipDisplay();
  void ApplyDownloadedEnabling();  // the after-download rule
  // The not-downloaded state after a lost link: display reset, focus, repaint, close.
  void ResetAfterLinkLoss();
  void OnChipChanged(int index);
  void OnCrystalChanged(int index);
  void OpenHexFile();
  void DropFiles(const std::vector<std::string>& paths);
  void ChooseComPort(int portNumber);  // COM menu, 1..4
  // Letter keys act as their mnemonics; returns the control acted on (Count: none).
  Control HandleLetter(char letter);
  // Runs the handler of a button.
  void RunCommand(Control control);
  void OpenHelp();
  void Close();
  static std::string VersionText();
  // Copies the state the window shows (file names) into `controls`.
  void StateToControls();
  bool batchMode() const { return batchMode_; }

  // ---------------------------------------------------------------- settings/
  void LoadUserSettings();  // and the "Command  to  COM%d" caption
  void OpenCustomize();     // the "Set Environment" sheet, then LoadUserSettings

  // ---------------------------------------------------------------- sectors/
  void LoadParameterFile();
  void OpenParameterFile();
  // Copies the current parameter file to newPath and makes that the current one. False,
  // with why in *reason, when the copy could not be made: then nothing changed.
  bool SaveParameterFileAs(const std::string& newPath, std::string* reason = nullptr);
  // Makes path the current parameter file and records it in DATAFILE.TXT.
  void AdoptParameterFile(const std::string& path);
  void LoadRecentSelection();
  void LoadRecentParameterFile();
  // The recent choices are written as they change; nobody asked for that write, so a
  // failure is told once per run (NoteRecentNotSaved). False when it was not written.
  bool SaveRecentSelection();
  bool SaveRecentParameterFile();
  void NoteRecentNotSaved(const std::string& reason);
  // A path about to be stored in DATAFILE.TXT: false, after telling the user why, when it
  // cannot be stored and read back whole.
  bool PathCanBeStored(const std::string& path);
  void OpenSectorSelect();  // the "Set value" sheet, then reload and maybe reset

  // ---------------------------------------------------------------- feedback/
  int ReportMessage(int id, int severity, int sound);
  void PlayEventSound(int kind);
  void WriteResultFile(int id, const std::string& text);
  void LogOperationTime(LoggedOperation op);
  bool CrcFaultInjection();
  // Destroys any leftover progress window and creates a new one; nullptr when it
  // cannot be created (the command then does not run).
  ProgressDialog* NewProgress(int style = -1);
  void DestroyProgress();

  // ---------------------------------------------------------------- link/
  bool OpenLink();
  void CloseLink() { link.CloseLink(); }
  bool WaitStatus(int seconds, uint8_t command, uint8_t type);
  bool WaitStatusQuiet(int seconds, uint8_t command);
  int SendLoaderFrame(uint8_t command, uint32_t a, uint32_t b);
  int LoadKernel(uint32_t loadAddress, uint32_t length, const uint8_t* image);
  uint8_t RequestBlock(uint32_t blockAddress, bool read);
  // data holds length bytes followed by their two check bytes. 0 accepted, 1 failed
  // (reported), 2 stopped, 4 send again. crcPromptAddress is shown in the CRC prompt;
  // subtractOffset applies to the verify-failure address.
  int ProgramBlock(const uint8_t* data, uint32_t blockAddress, size_t length,
                   uint32_t crcPromptAddress, bool subtractOffset);
  // The read exchange with line-error repeats, fault injection and the CRC prompt.
  ReadOutcome ReadBlock(uint32_t blockAddress, uint8_t* data512);
  void ReadVerifyFailure(bool subtractOffset);

  // ---------------------------------------------------------------- hexfile/
  bool DecodeHexFile(bool fullOperation);

  // ---------------------------------------------------------------- download/
  uint8_t DownloadKernel(bool fullOperation);
  int RunDownloadCommand(bool fullOperation);
  void OnDownload();

  // ---------------------------------------------------------------- operations/
  void OnErase();
  int EraseFlash(bool fullOperation);
  void OnBlankCheck();
  int BlankCheck(bool fullOperation);
  int QuickBlankCheck();
  int SendSectorTable();
  void OnProgramVerify();
  int ProgramAndVerify(bool fullOperation);
  void OnReadCompare();
  void ReadAndCompare();
  void OnCopy();
  void CopyFlashToFile();
  void RunFullOperation();

  // ---------------------------------------------------------------- state
  // Public so the views, the operations and the tests share one owner of it.
  UiPort& ui;
  Clock& clock;
  SerialLink link;

  std::string programDir;
  std::string chipdefPath;
  // The result file in the program directory; a board of a gang has its own.
  std::string resultFileName = "MESSFILE.TXT";
  // Told of every report as it is made (a machine-readable record of the run); may be empty.
  std::function<void(const ReportRecord&)> onReport;
  std::vector<std::string> args;

  std::vector<std::string> chipList;
  int chipIndex = 0;
  int crystalIndex = 0;
  ChipDefinition chip;

  std::string hexFilePath;
  std::string hexFileName;
  std::string parameterFilePath;
  std::string parameterFileName;

  SectorTable sectorTable;
  uint32_t deviceStart = 0;  // includes the offset
  uint32_t deviceEnd = 0;    // inclusive, includes the offset
  uint32_t flashSize = 0;
  uint32_t offset = 0;
  int32_t sectorSelect = 0;
  bool writeEnable = false;
  bool setValueEnable = false;

  UserSettings settings;
  // Why the recent choices could not be written the last time they were not; empty while
  // every write has worked.
  std::string recentSaveFailure;
  bool kernelLoaded = false;
  bool closing = false;
  WallTime startTime;
  std::unique_ptr<ProgressDialog> progress;
  std::unique_ptr<MemoryImage> image;
  std::string kernelPath;
  std::string secondStagePath;
  DetailTexts details;
  FaultGenerator faultGenerator;
  MainControls controls;

  // The selected chip's name and traits.
  const std::string& chipName() const { return chip.name; }
  const ChipTraits& traits() const { return TraitsOf(chip.name); }

 private:
  // A program directory the user may not write keeps nothing chosen now: said once at
  // start, naming it.
  void WarnIfProgramDirReadOnly();

  bool batchMode_ = false;
  bool recentWarned_ = false;
};

}  // namespace vexlor
