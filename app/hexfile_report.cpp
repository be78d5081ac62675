#include "app/hexfile_report.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "hexfile/hex_format.h"
#include "platform/case_variant.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

std::string HexFileOpenProblem(const std::string& path) {
  if (path.empty()) return "no hex file is chosen";
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(FsPath(path), ec);
  if (!fs::exists(st)) return MissingFileText(DirectoryOf(path), FileNameOf(path));
  // The readers take regular files only: a pipe or a device may never end.
  constexpr const char* kGive = ": give the hex file itself";
  if (fs::is_directory(st)) return path + " is a directory, not a hex file" + kGive;
  if (fs::is_fifo(st)) return path + " is a FIFO (named pipe), not a regular file" + kGive;
  if (fs::is_character_file(st) || fs::is_block_file(st))
    return path + " is a device, not a regular file" + kGive;
  if (!fs::is_regular_file(st)) return path + " is not a regular file" + kGive;
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return path + " cannot be read (" + ErrorText(errno) + ")";
  return {};
}

void ShowDecodeError(WriterDialog& dialog, const DecodeResult& result, const std::string& path) {
  if (result.ok()) return;
  // The caption names the reader: an Intel HEX or ELF file is no S-format file.
  const std::string caption = DecoderCaption(result.format);
  // A name that said another format than the file holds explains many an error.
  const std::string notes = Joined(result.warnings);
  if (dialog.batchMode()) {
    std::string text = result.error == DecodeError::OpenFailed
                           ? "file open error " + caption
                           : caption + " " + DecodeErrorText(result);
    // The line tools read the first line; the next says which file and why.
    if (result.error == DecodeError::OpenFailed)
      if (const std::string why = HexFileOpenProblem(path); !why.empty()) text += "\n" + why;
    if (!notes.empty()) text += "\n" + notes;
    dialog.WriteResultFile(0, text);
    return;
  }
  // "file error in 1" alone does not say which file: the user may have several open.
  std::string shown = DecodeErrorText(result);
  if (result.error == DecodeError::OpenFailed)
    if (const std::string why = HexFileOpenProblem(path); !why.empty()) shown += "\n" + why;
  if (!notes.empty()) shown += "\n" + notes;
  if (!path.empty()) shown += "\nFile: " + path;
  dialog.ui.MessageBox(shown, caption, Buttons::Ok, Icon::None, Owner::Progress);
}

std::string ShowDecodeWarnings(WriterDialog& dialog, const DecodeResult& result,
                               const std::string& path) {
  if (result.warnings.empty()) return {};
  const std::string caption = DecoderCaption(result.format);
  const std::string notes = Joined(result.warnings);
  // Batch mode prints the box as a line on standard error; the run goes on either way.
  dialog.ui.MessageBox(notes + "\nFile: " + path, caption, Buttons::Ok, Icon::Exclamation,
                       Owner::Progress);
  if (!dialog.batchMode()) return {};
  std::string line = caption + " warning: " + path + ":";
  for (const std::string& w : result.warnings) line += " " + w + ".";
  return line;
}

void ShowBinaryReadError(WriterDialog& dialog, const BinaryReadResult& result,
                         const std::string& path) {
  switch (result.error) {
    case BinaryReadError::None: return;
    case BinaryReadError::OpenFailed: {
      const std::string why = HexFileOpenProblem(path);
      dialog.WriteResultFile(0, "file open error bin data" + (why.empty() ? "" : "\n" + why));
      return;
    }
    case BinaryReadError::SizeFailed:
    case BinaryReadError::ReadFailed:
      dialog.Report(Outcome::FileAccessFailed);
      return;
    case BinaryReadError::NoMemory:
      dialog.Report(Outcome::NoMemory);
      return;
    case BinaryReadError::TooLarge:
    case BinaryReadError::BeyondWindow:
      // The binary path's own refusals: not the S-format decoder's caption or words.
      if (dialog.batchMode())
        dialog.WriteResultFile(0, BinaryReadErrorText(result));
      else
        dialog.ui.MessageBox(BinaryReadErrorText(result) + "\nFile: " + path, kAppCaption,
                             Buttons::Ok, Icon::None, Owner::Progress);
      return;
  }
}

void ReportOutputFailure(WriterDialog& dialog, const OutputFile& file) {
  const OutputError error = file.error();
  if (error == OutputError::None) return;
  if (file.kind() == OutputKind::Binary) {
    if (error == OutputError::OpenFailed)
      dialog.WriteResultFile(0, "file open error bin data");
    else
      dialog.Report(Outcome::FileAccessFailed);
    return;
  }
  dialog.ui.MessageBox(OutputErrorText(file.kind(), error), kReportCaption, Buttons::Ok,
                       Icon::Exclamation,
                       error == OutputError::OpenFailed ? Owner::Main : Owner::Progress);
}

}  // namespace vexlor
