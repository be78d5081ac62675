#include "operations/operation_steps.h"

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"

namespace vexlor {

std::string ProgressCaption(int id, bool fullOperation) {
  std::string text = MessageText(id);
  // The window shows a doubled ampersand as one; the model holds what is shown.
  for (size_t at = text.find("&&"); at != std::string::npos; at = text.find("&&", at + 1))
    text.erase(at, 1);
  return fullOperation ? "Full Operation - " + text : text;
}

FlashRange CommandRange(const WriterDialog& dialog) {
  if (dialog.traits().fixedWindow) return {kFixedWindowStart, kFixedWindowEnd, false};
  return {dialog.deviceStart, dialog.deviceEnd,
          dialog.flashSize == 0 || dialog.deviceEnd < dialog.deviceStart};
}

bool SectorMode(const WriterDialog& dialog) {
  return dialog.sectorSelect == 1 && !dialog.traits().fixedWindow;
}

void StopWithCanceled(WriterDialog& dialog) {
  const std::string canceled = MessageText(560);
  if (dialog.progress) {
    dialog.progress->SetText(canceled);
    dialog.progress->SetButtonLabel("OK");
    dialog.progress->WaitForButton();
  }
  dialog.link.Purge(kPurgeTxClear | kPurgeRxClear);
  // In batch mode the OK press cannot come and nothing else would record the stop.
  if (dialog.batchMode()) dialog.WriteResultFile(0, canceled);
}

bool SendRangeRequest(WriterDialog& dialog, uint8_t command, uint32_t start, uint32_t end) {
  uint8_t bytes[9];
  bytes[0] = command;
  PutLittleEndian(bytes + 1, start);
  PutLittleEndian(bytes + 5, end);
  for (uint8_t b : bytes)
    if (!dialog.link.WriteByte(b)) return false;
  return dialog.SendSectorTable() == 0;
}

uint8_t ReadAnswerByte(WriterDialog& dialog) {
  SerialLink& link = dialog.link;
  const uint32_t t0 = link.TickMs();
  const uint8_t b = link.ReadByte();
  // A read that comes back empty at once (a device that has gone) must not turn the
  // wait into a busy loop.
  if (b == 0 && link.ElapsedMilliseconds(t0) < 10) dialog.clock.SleepMs(20);
  return b;
}

}  // namespace vexlor
