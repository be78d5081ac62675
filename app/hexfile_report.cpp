#include "app/hexfile_report.h"

#include "app/writer_dialog.h"
#include "feedback/messages.h"

namespace vexlor {

namespace {

void ShowDecoderText(WriterDialog& dialog, const std::string& text, bool openError,
                     const std::string& path) {
  if (dialog.batchMode()) {
    dialog.WriteResultFile(0, openError ? std::string("file open error S format decoder")
                                        : std::string("S format decoder ") + text);
    return;
  }
  // "file error in 1" alone does not say which file: the user may have several open.
  const std::string shown = path.empty() ? text : text + "\nFile: " + path;
  dialog.ui.MessageBox(shown, kDecoderCaption, Buttons::Ok, Icon::None, Owner::Progress);
}

}  // namespace

void ShowDecodeError(WriterDialog& dialog, const DecodeResult& result, const std::string& path) {
  if (result.ok()) return;
  ShowDecoderText(dialog, DecodeErrorText(result), result.error == DecodeError::OpenFailed, path);
}

void ShowBinaryReadError(WriterDialog& dialog, const BinaryReadResult& result,
                         const std::string& path) {
  switch (result.error) {
    case BinaryReadError::None: return;
    case BinaryReadError::OpenFailed:
      dialog.WriteResultFile(0, "file open error bin data");
      return;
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
