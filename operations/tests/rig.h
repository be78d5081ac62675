// A WriterDialog wired to a scripted kernel (QueuePeer) and the test clock, with the
// link already open as after a download.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/writer_dialog.h"
#include "link/protocol.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor::testing {

struct Rig {
  TempDir dir;
  TestClock clock;
  QueuePeer peer;
  FakeSerialDevice device{clock, peer};
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;
  // Presses Cancel when this returns true (checked at every message pump).
  std::function<bool()> cancelWhen;

  explicit Rig(const std::string& chip, std::vector<std::string> args = {}, bool open = true) {
    dir.Write("CHIPDEF.INI", ReadFile(std::string(VEXLOR_SOURCE_DIR) + "/data/CHIPDEF.INI"));
    d = std::make_unique<WriterDialog>(dir.path(), std::move(args), ui, device, clock);
    d->chip.name = chip;
    SetWindow(0, 0x100000, 0);
    if (open) device.Open("fake", 115200);
    // Acknowledge every report and "It was canceled" at once; press Cancel on demand.
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (!p || !p->buttonActive()) return;
      if ((p->style() & kStyleOk) || p->buttonLabel() == "OK") p->Press();
      else if (cancelWhen && cancelWhen()) p->Press();
    };
    d->NewProgress(kStyleBar);
  }

  void SetWindow(uint32_t start, uint32_t size, uint32_t offset) {
    d->offset = offset;
    d->sectorTable.offset = offset;
    d->deviceStart = start + offset;
    d->deviceEnd = start + size - 1 + offset;
    d->flashSize = size;
  }

  // Bytes the kernel sends, available just after the current moment (so a purge made
  // now does not take them).
  void Send(const std::vector<uint8_t>& bytes, int64_t delayUs = 1) { peer.Push(bytes, delayUs); }
  // A read block as the kernel answers it: ready, 512 bytes, their CRC, done.
  void SendReadBlock(const std::vector<uint8_t>& data512) {
    std::vector<uint8_t> frame;
    frame.reserve(data512.size() + 4);
    frame.push_back(kDone);
    for (uint8_t b : data512) frame.push_back(b);
    const uint16_t crc = BlockCrc(data512.data(), data512.size());
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(kDone);
    Send(frame);
  }
  std::string Result() { return ReadFile(dir.File("MESSFILE.TXT")); }
  bool Shown(const std::string& text) {
    for (auto& m : ui.messages)
      if (m.text == text) return true;
    return false;
  }
};

}  // namespace vexlor::testing
