// The progress window of every command, as a model: icon, text, bar and one button,
// its title showing "%d / %d". A toolkit renders it through a ProgressView.
#pragma once

#include <memory>
#include <string>

#include "feedback/transfer_rate.h"
#include "platform/clock.h"
#include "platform/ui_port.h"

namespace vexlor {

// Style bits.
constexpr int kStyleOk = 1;
constexpr int kStyleCancel = 2;
constexpr int kStyleActive = 4;
constexpr int kStyleBar = 8;

class ProgressDialog {
 public:
  // style -1 means 13. unattended: nobody can press the button (batch mode), so waits
  // for it return at once instead of hanging.
  ProgressDialog(UiPort& ui, Clock& clock, int style = -1, bool unattended = false);
  ~ProgressDialog();
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  bool Created() const { return view_ != nullptr; }

  void SetStyle(int style, bool centre, const std::string& title);
  void SetTitle(const std::string& title);
  void SetText(const std::string& text);
  void SetIcon(Icon icon);
  void SetRange(int low, int high, int step, int position);
  // The range of one enabled sector of a walk sector by sector: as SetRange, but a
  // transfer started for the whole walk goes on across it, and sector() names it.
  void SetSectorRange(int sector, int low, int high, int step, int position);
  void SetPos(int position);
  void Step();
  void StepSector(int sector);
  int GetPos();
  bool PollCancel();
  void PumpMessages();

  // From the view: the button or Escape. Counts only while the button is active.
  void Press();
  // Relabels the button and makes it active (the "OK" after "It was canceled"); ends a
  // transfer as a new style does.
  void SetButtonLabel(const std::string& label);
  // Waits until the button is pressed, polling every 10 ms; at once when unattended.
  void WaitForButton();

  // From here on each bar step moves `bytes` bytes (a block): the title adds the speed
  // and the time left once a few blocks have passed. A new range ends it.
  void SetUnitBytes(int bytes);
  // A transfer of `blocks` blocks of blockBytes each that will actually cross the line,
  // over the ranges to come (every enabled sector of a walk). Bar steps then move nothing
  // by themselves: each block that went over the line is counted by BlockMoved, so blocks
  // passed over without sending (blank ones) count neither as sent nor as still to send.
  // A new style, a plain SetRange or another transfer ends it.
  void StartTransfer(int64_t blocks, int blockBytes);
  void BlockMoved();
  // The enabled sector whose range the bar shows, or -1.
  int sector() const { return sector_; }
  // A wait measured in seconds against its limit (an erase), shown beside the bar and as
  // the title: while it lasts, bar steps move the bar but the title keeps the seconds. A
  // new range or style ends it.
  void ShowWait(int elapsedSeconds, int limitSeconds);
  // Whether a command has set a text of its own (the first text is a placeholder).
  bool textSet() const { return textSet_; }
  const TransferRate& rate() const { return rate_; }
  int unitBytes() const { return unitBytes_; }
  int waitElapsed() const { return waitElapsed_; }
  int waitLimit() const { return waitLimit_; }  // -1: no wait shown

  int style() const { return style_; }
  bool buttonActive() const { return (style_ & kStyleActive) != 0; }
  bool unattended() const { return unattended_; }
  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  const std::string& buttonLabel() const { return buttonLabel_; }
  Icon icon() const { return icon_; }
  int low() const { return low_; }
  int high() const { return high_; }
  int position() const { return position_; }

 private:
  UiPort& ui_;
  Clock& clock_;
  std::unique_ptr<ProgressView> view_;
  int style_ = 13;
  int low_ = 0, high_ = 100, step_ = 1, position_ = 0;
  bool pressed_ = false;
  bool ownerDisabled_ = false;
  bool unattended_ = false;
  bool textSet_ = false;
  std::string title_, text_, buttonLabel_ = "cancel";
  Icon icon_ = Icon::None;
  int unitBytes_ = 0;
  bool counted_ = false;  // blocks are counted by BlockMoved, not by bar steps
  int64_t moved_ = 0;
  int sector_ = -1;
  std::string counter_;  // the title without the speed and time left
  bool suffixShown_ = false;
  TransferRate rate_;
  int waitElapsed_ = 0, waitLimit_ = -1;

  void Advance(const std::string& counter);
  void ShowCounter(const std::string& counter);
  std::string RateSuffix() const;
  void EndWait();
  std::string WaitText() const;
  void EndTransfer();
};

}  // namespace vexlor
