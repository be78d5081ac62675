#include "feedback/progress_dialog.h"

#include <cstdio>

namespace vexlor {
namespace {

std::string Counter(int position, int high) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d / %d", position, high);
  return buf;
}

ProgressHeight HeightFor(int style) {
  if (style == 0) return ProgressHeight::AboveBar;
  if (style == kStyleBar) return ProgressHeight::AboveButton;
  return ProgressHeight::Full;
}

}  // namespace

ProgressDialog::ProgressDialog(UiPort& ui, Clock& clock, int style, bool unattended)
    : ui_(ui), clock_(clock), unattended_(unattended) {
  view_ = ui_.CreateProgressView(*this);
  if (!view_) return;  // the command does not run; the owner stays as it was
  // While a command runs its window is the only one that takes input, so the main
  // window's buttons cannot start a second command.
  if (ui_.MainWindowEnabled()) {
    ui_.SetMainWindowEnabled(false);
    ownerDisabled_ = true;
  }
  text_ = "information";
  view_->SetText(text_);
  view_->SetBar(low_, high_, position_);
  SetStyle(style == -1 ? 13 : style, true, "");
}

ProgressDialog::~ProgressDialog() {
  if (!view_) return;
  if (ownerDisabled_) ui_.SetMainWindowEnabled(true);
  view_.reset();
}

void ProgressDialog::SetStyle(int style, bool centre, const std::string& title) {
  style_ = style;
  EndWait();
  // A report or a new phase replaces the transfer: its speed and time left would read
  // as still running under a message ("1:38 left" under an error).
  EndTransfer();
  sector_ = -1;
  if (style & kStyleOk)
    buttonLabel_ = "Ok";
  else if (style & kStyleCancel)
    buttonLabel_ = "Cancel";
  else
    buttonLabel_.clear();
  // A press of the previous button must not answer the new one.
  pressed_ = false;
  if (!view_) return;
  view_->SetButton(buttonLabel_, buttonActive());
  view_->SetBarEnabled((style & kStyleBar) != 0);
  if (!title.empty()) SetTitle(title);
  if (centre) view_->Centre();
  view_->SetHeight(HeightFor(style));
  view_->Show();
}

void ProgressDialog::SetTitle(const std::string& title) {
  title_ = title;
  if (view_) view_->SetTitle(title_);
}

void ProgressDialog::SetText(const std::string& text) {
  text_ = text;
  textSet_ = true;
  if (view_) view_->SetText(text_);
}

void ProgressDialog::SetIcon(Icon icon) {
  icon_ = icon;
  if (view_) view_->SetIcon(icon_);
}

void ProgressDialog::SetRange(int low, int high, int step, int position) {
  low_ = low;
  high_ = high;
  step_ = step;
  // A new range is a new phase: its blocks, if any, are announced again.
  EndTransfer();
  sector_ = -1;
  EndWait();
  SetPos(position);
}

void ProgressDialog::SetSectorRange(int sector, int low, int high, int step, int position) {
  low_ = low;
  high_ = high;
  step_ = step;
  // Blocks counted over the whole walk go on across its sectors; steps of one range
  // measure only that range.
  if (!counted_) EndTransfer();
  sector_ = sector;
  EndWait();
  SetPos(position);
}

void ProgressDialog::SetPos(int position) {
  PumpMessages();
  position_ = position;
  if (unitBytes_ > 0 && !counted_) rate_.Update(clock_.TickMs(), position_ - low_);
  ShowCounter(waitLimit_ >= 0 ? WaitText() : Counter(position, high_));
  if (view_) view_->SetBar(low_, high_, position_);
}

void ProgressDialog::Step() {
  PumpMessages();
  Advance(waitLimit_ >= 0 ? WaitText() : Counter(position_ + 1, high_));
}

void ProgressDialog::StepSector(int sector) {
  PumpMessages();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d / %d (Sector Select=%d)", position_ + 1, high_, sector);
  Advance(buf);
}

void ProgressDialog::Advance(const std::string& counter) {
  // The bar stays full at the top instead of starting over.
  position_ = position_ + step_ > high_ ? high_ : position_ + step_;
  if (unitBytes_ > 0 && !counted_) rate_.Update(clock_.TickMs(), position_ - low_);
  ShowCounter(counter);
  if (view_) view_->SetBar(low_, high_, position_);
}

void ProgressDialog::ShowCounter(const std::string& counter) {
  counter_ = counter;
  const std::string suffix = RateSuffix();
  suffixShown_ = !suffix.empty();
  SetTitle(counter + suffix);
}

std::string ProgressDialog::RateSuffix() const {
  if (unitBytes_ <= 0 || !rate_.Ready()) return "";
  return " \u2014 " + FormatRate(rate_.BytesPerSecond()) + ", " +
         FormatDuration(rate_.SecondsLeft()) + " left";
}

void ProgressDialog::SetUnitBytes(int bytes) {
  EndTransfer();
  unitBytes_ = bytes > 0 ? bytes : 0;
  if (unitBytes_ > 0) rate_.Start(clock_.TickMs(), high_ - low_, unitBytes_, position_ - low_);
}

void ProgressDialog::StartTransfer(int64_t blocks, int blockBytes) {
  EndTransfer();
  unitBytes_ = blockBytes > 0 ? blockBytes : 0;
  if (unitBytes_ <= 0) return;
  counted_ = true;
  rate_.Start(clock_.TickMs(), blocks, unitBytes_, 0);
}

void ProgressDialog::BlockMoved() {
  if (!counted_) return;
  rate_.Update(clock_.TickMs(), ++moved_);
}

void ProgressDialog::EndTransfer() {
  unitBytes_ = 0;
  counted_ = false;
  moved_ = 0;
  rate_ = TransferRate();
  if (!suffixShown_) return;
  suffixShown_ = false;
  SetTitle(counter_);
}

void ProgressDialog::ShowWait(int elapsedSeconds, int limitSeconds) {
  waitElapsed_ = elapsedSeconds;
  waitLimit_ = limitSeconds;
  // The title says what the note says: bar steps ("18 / 400") against a later limit
  // would be a second measure the user cannot relate to the first.
  const std::string text = WaitText();
  ShowCounter(text);
  if (view_) view_->SetNote(text);
}

std::string ProgressDialog::WaitText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d s of %d s", waitElapsed_, waitLimit_);
  return buf;
}

void ProgressDialog::EndWait() {
  if (waitLimit_ < 0) return;
  waitLimit_ = -1;
  waitElapsed_ = 0;
  if (view_) view_->SetNote("");
}

int ProgressDialog::GetPos() {
  PumpMessages();
  return position_;
}

bool ProgressDialog::PollCancel() {
  // A stop asked for from outside counts whatever the button shows: a window being
  // closed by a logout has nobody to press it either.
  if (ui_.StopRequested()) return true;
  if (!buttonActive()) return false;
  PumpMessages();
  const bool pressed = pressed_;
  pressed_ = false;
  return pressed;
}

void ProgressDialog::PumpMessages() { ui_.PumpMessages(); }

void ProgressDialog::Press() {
  if (buttonActive()) pressed_ = true;
}

void ProgressDialog::SetButtonLabel(const std::string& label) {
  buttonLabel_ = label;
  style_ |= kStyleActive;
  pressed_ = false;
  // The window now waits for its button: nothing is moving any more.
  EndTransfer();
  if (!view_) return;
  view_->SetButton(buttonLabel_, true);
  // A window cut above its button (style 8) must show the button it now waits for.
  view_->SetHeight(HeightFor(style_));
  view_->Show();
}

void ProgressDialog::WaitForButton() {
  // Nobody can press a button that is unattended, disabled or not shown: waiting would
  // hang the program.
  if (unattended_ || !view_ || !buttonActive()) return;
  pressed_ = false;
  while (!PollCancel()) clock_.SleepMs(10);
}

}  // namespace vexlor
