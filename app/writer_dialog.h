// WriterDialog: the state the main window shows, its handlers, batch mode, and the one
// place where the commands' outcomes become numbered reports. The commands themselves
// are functions over a job (download/, operations/); the dialog makes the job from its
// state and observes it. Toolkit-free: the Qt window renders `controls` and forwards
// user actions to the handlers below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_controls.h"
#include "chips/chip_definition.h"
#include "chips/chip_traits.h"
#include "download/board_steps.h"
#include "download/job.h"
#include "feedback/operation_log.h"
#include "feedback/progress_dialog.h"
#include "feedback/report.h"
#include "hexfile/memory_image.h"
#include "link/board_protocol.h"
#include "link/serial_link.h"
#include "operations/commands.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/ui_port.h"
#include "sectors/recent_files.h"
#include "sectors/sector_table.h"
#include "settings/user_settings.h"

namespace vexlor {

class WriterDialog : public JobObserver {
 public:
  // programDir ends with '/'; args are the command-line arguments after the program
  // name (any argument means batch mode).
  WriterDialog(std::string programDir, std::vector<std::string> args, UiPort& ui,
               SerialDevice& device, Clock& clock);
  ~WriterDialog() override;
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
  // While holdRecentWrites is set the choices are only noted, and SaveHeldRecentChoices
  // writes them all with one replacement of DATAFILE.TXT: a command that makes several
  // choices leaves all of them or none, never the new chip with the old files.
  bool holdRecentWrites = false;
  bool SaveHeldRecentChoices();
  void NoteRecentNotSaved(const std::string& reason);
  // A path about to be stored in DATAFILE.TXT: false, after telling the user why, when it
  // cannot be stored and read back whole.
  bool PathCanBeStored(const std::string& path);
  void OpenSectorSelect();  // the "Set value" sheet, then reload and maybe reset

  // ---------------------------------------------------------------- reports
  // The numbered message id with its severity (0 notice .. 3 protocol error) and sound,
  // composed with `details`, which it consumes.
  int ReportMessage(int id, int severity, int sound);
  void PlayEventSound(int kind);
  // The result file, and lastResult, get the text.
  void WriteResultFile(int id, const std::string& text);
  void LogOperationTime(LoggedOperation op);
  bool CrcFaultInjection();
  // Destroys any leftover progress window and creates a new one; nullptr when it
  // cannot be created (the command then does not run).
  ProgressDialog* NewProgress(int style = -1);
  void DestroyProgress();

  // ---------------------------------------------------------------- the commands
  // The job of a command: the protocol object set to the selected chip, and this
  // dialog's chip, window, sector table, image and files.
  Job MakeJob();
  bool OpenLink();
  void CloseLink() { link.CloseLink(); }
  // False, after telling the user which key of the parameter file is at fault, when the
  // flash window or a selected sector cannot be worked on (FlashWindowProblem). Every
  // command asks before it touches the board.
  bool FlashWindowUsable();
  // False, after message 401 naming the file looked for, when the command's hex file is
  // missing (the first-stage chip has its own).
  bool HexFileExists();
  // False, after saying so and how to choose one, when a command that writes the flash
  // has no parameter file to take its window from (the first-stage chip has its own).
  bool ParameterFileChosen();
  // The hex file found, the window usable and the file decoded for it, before a run of
  // several commands touches the board: false after the report of what is wrong.
  bool CheckHexFileBeforeTheBoard();
  // The commands as the buttons and Full Operation run them, over MakeJob(), with their
  // results (operations/commands.h): true when the command ended normally.
  bool DecodeHexFile(bool fullOperation);
  bool RunDownloadCommand(bool fullOperation);
  // The buttons' handlers; true when the command ended normally, with its own success
  // report.
  bool OnDownload();
  bool OnErase();
  bool EraseFlash(bool fullOperation);
  bool OnBlankCheck();
  BlankResult BlankCheck(bool fullOperation);
  QuickBlank QuickBlankCheck();
  bool SendSectorTable();
  bool OnProgramVerify();
  bool ProgramAndVerify(bool fullOperation);
  bool OnReadCompare();
  bool ReadAndCompare();
  void OnCopy();
  void CopyFlashToFile();
  bool RunFullOperation();

  // ---------------------------------------------------------------- JobObserver
  ProgressDialog* progressDialog() override { return progress.get(); }
  void Report(Outcome outcome, DetailTexts details = {}) override;
  void ReportNoContact(Outcome outcome, const NoContact& seen, DetailTexts details = {}) override;
  std::string PhaseText(Phase phase, bool fullOperation) override;
  bool ConfirmReset() override;
  bool RetryDamagedBlock(uint32_t address) override;
  void ShowCanceled() override;
  void DecodeFailed(const DecodeResult& result, const std::string& path) override;
  void HexFileRead(const DecodeResult& result, const std::string& path) override;
  void BinaryReadFailed(const BinaryReadResult& result, const std::string& path) override;
  void OutputFailed(const OutputFile& file) override;
  void ImageMemoryFailed() override;
  void DownloadEnded(bool ok) override;
  void Finished(LoggedOperation op) override { LogOperationTime(op); }
  bool DamageReadBlock() override { return CrcFaultInjection(); }
  bool unattended() const override { return batchMode_; }

  // ---------------------------------------------------------------- state
  // Public so the views and the tests share one owner of it.
  UiPort& ui;
  Clock& clock;
  // The protocol object, and its serial link.
  BoardProtocol board;
  SerialLink& link;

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
  // A window key of the parameter file that could not be read as written (ParameterValues).
  std::string parameterValueProblem;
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
  DetailTexts details;
  // Batch mode: what the reader of the hex file warned of, one line, added to every
  // result the run writes but "OK" (whose bytes line tools compare); empty when nothing.
  std::string hexFileWarning;
  // The latest text the result file was given (a report as composed, or a text of the
  // run's own), for a caller that prints each command's outcome; empty when none since
  // it was cleared.
  std::string lastResult;
  FaultGenerator faultGenerator;
  MainControls controls;

  // The selected chip's name and traits.
  const std::string& chipName() const { return chip.name; }
  const ChipTraits& traits() const { return TraitsOf(chip.name); }

 private:
  bool RunWithDecodedHexFile(const char* title, bool (WriterDialog::*run)());
  bool ProgramStandalone();
  // A program directory the user may not write keeps nothing chosen now: said once at
  // start, naming it.
  void WarnIfProgramDirReadOnly();

  bool batchMode_ = false;
  bool recentWarned_ = false;
  bool selectionHeld_ = false, parameterFileHeld_ = false;
  RecentSelection heldSelection_;
  std::string heldParameterFile_;
};

// Why a command that writes the flash has no window to work on: no parameter file is
// chosen, or the chosen one (named) is missing; "" when it is there. The text ends with
// the ways to choose one; withRunOption adds vexlor-cli run's own --param.
std::string ParameterFileMissingText(const WriterDialog& dialog, bool withRunOption);

// The detail of a boot loader that did not answer: what was seen, on which device at
// which rate, and the next step. portHint: how an unmapped COMn could be mapped.
std::string NoContactText(const NoContact& seen, const std::string& portHint = "");

}  // namespace vexlor
