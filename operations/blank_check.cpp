// Blank check, the short blank check of Full Operation, and the sector table that
// follows every erase and blank-check request.
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

constexpr int kWaitTimeout = 0x100;
constexpr int kWaitLinkLost = 0x101;

// Reads until an answer other than busy arrives; kWaitTimeout after `limit` seconds.
int WaitKernelAnswer(WriterDialog& d, int limit) {
  const int64_t start = d.link.Seconds();
  for (;;) {
    const uint8_t b = ReadAnswerByte(d);
    if (!d.link.IsOpen()) return kWaitLinkLost;
    // An answer that comes after the limit is still a time-out.
    if (d.link.ElapsedSeconds(start) > limit) return kWaitTimeout;
    if (b != 0 && b != kBusy) return b;
  }
}

void ReadBytes(WriterDialog& d, uint8_t* out, size_t n) {
  size_t got = 0;
  d.link.ReadBlock(out, n, &got);
  for (size_t i = got; i < n; ++i) out[i] = 0;
}

}  // namespace

void WriterDialog::OnBlankCheck() {
  startTime = clock.Now();
  ProgressDialog* p = NewProgress();
  if (!p) return;
  p->SetTitle("Blank Check");
  BlankCheck(false);
  DestroyProgress();
}

int WriterDialog::BlankCheck(bool fullOperation) {
  progress->SetText(ProgressCaption(511, fullOperation));
  progress->SetStyle(kStyleBar, false, "");
  progress->SetRange(0, 3, 1, 0);

  const FlashRange range = CommandRange(*this);
  if (!SendRangeRequest(*this, kCmdBlankCheck, range.start, range.end)) return 1;

  const int answer = WaitKernelAnswer(*this, 60);
  if (answer == kWaitLinkLost) return 1;
  if (answer == kWaitTimeout) {
    ReportMessage(203, 3, kErrorSound);
    return 4;
  }
  if (answer == kDone) {
    progress->SetPos(3);
    if (!fullOperation) {
      LogOperationTime(LoggedOperation::Blank);
      ReportMessage(302, 0, kEndSound);
    }
    return 0;
  }
  if (answer == kFailed) {
    uint8_t addr[4], data[4], tail[1];
    ReadBytes(*this, addr, 4);
    uint32_t address = (uint32_t{addr[0]} << 24) | (uint32_t{addr[1]} << 16) |
                       (uint32_t{addr[2]} << 8) | addr[3];
    if (!traits().fixedWindow) address -= offset;
    details.errorAddressText = Format("0x%08X", address);
    ReadBytes(*this, data, 4);
    details.flashText = Format("0x%02X%02X%02X%02X", data[0], data[1], data[2], data[3]);
    ReadBytes(*this, tail, 1);
    ReportMessage(564, fullOperation ? 1 : 0, kErrorSound);
    return 1;
  }
  ReportMessage(212, 2, kErrorSound);
  return 1;
}

int WriterDialog::QuickBlankCheck() {
  FlashRange range = CommandRange(*this);
  if (traits().fixedWindow) range.end = kFixedQuickBlankEnd;
  if (!SendRangeRequest(*this, kCmdBlankCheck, range.start, range.end)) return 2;

  const int answer = WaitKernelAnswer(*this, 10);
  if (answer == kWaitLinkLost) return 2;
  if (answer == kWaitTimeout) {
    ReportMessage(203, 3, kErrorSound);
    return 2;
  }
  if (answer == kDone) return 0;
  if (answer == kFailed) {
    // The details of a not-blank answer are not needed: the erase follows.
    for (int i = 0; i < 8; ++i) {
      uint8_t b;
      size_t got = 0;
      if (!link.ReadBlock(&b, 1, &got)) break;
    }
    uint8_t last;
    size_t got = 0;
    link.ReadBlock(&last, 1, &got);
    return 1;
  }
  return 2;
}

int WriterDialog::SendSectorTable() {
  const int count = traits().sectorTableCount;
  const uint8_t flag = (!traits().fixedWindow && sectorSelect != 0) ? 1 : 0;
  if (!link.WriteByte(flag)) return 1;
  for (int i = 0; i < count; ++i)
    if (!link.WriteByte(sectorTable.sectors[i].enabled == 1 ? 1 : 0)) return 1;
  for (int i = 0; i < count; ++i) {
    uint8_t pair[8];
    PutLittleEndian(pair, sectorTable.sectors[i].startAddress + offset);
    PutLittleEndian(pair + 4, sectorTable.sectors[i].endAddress + offset);
    for (uint8_t b : pair)
      if (!link.WriteByte(b)) return 1;
  }
  return 0;
}

}  // namespace vexlor
