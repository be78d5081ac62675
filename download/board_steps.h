// The protocol's exchanges as the commands take them: each step tells the observer what
// went wrong (a byte that did not go out, a dead port, a time-out, a wrong answer) the
// way the commands report it, and returns whether the command goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/job.h"

namespace vexlor {

// Why a rate of the chip's lists cannot be used ("" when it can): no entry for the
// crystal, not a number, or faster than a serial port runs. The crystal is named by its
// number in the Clock list and by its label, which the window and command line both show.
std::string RateFault(const Job& job, const RateChoice& rate);

// Opens COM<job.comPort> at the boot loader's rate for the crystal; a missing rate or
// a port that cannot be opened is reported with its reason.
bool OpenLink(Job& job, JobObserver& observer);

// The observer's Cancel button, as the protocol polls it.
CancelCheck CancelOf(JobObserver& observer);

// A byte to the board; a failure is reported.
bool WriteByte(Job& job, JobObserver& observer, uint8_t byte);
// Waits until the bytes written have left; a failure is reported.
bool Drain(Job& job, JobObserver& observer);
// A kernel answer byte (0 when none came); a failed read is reported.
uint8_t ReadAnswerByte(Job& job, JobObserver& observer);

// The loader's acknowledgement of command within `seconds`. Every failure is reported;
// a wrong answer as the wrong answer to a burn-in erase when type is that command.
bool AwaitStatus(Job& job, JobObserver& observer, int seconds, uint8_t command, uint8_t type);
// The first sync of a download: a time-out or a wrong answer is reported with what the
// board was found doing (NoContact).
bool AwaitFirstSync(Job& job, JobObserver& observer, int seconds);
// After a boot loader gave no answer: listens on, then asks at the chip's kernel rates
// whether a kernel runs and at the boot rates whether a boot loader listens there.
NoContact FindWhatAnswers(Job& job);

// The same for a loader that is asked again rather than reported: only a failed read
// is told.
bool AwaitStatusQuiet(Job& job, JobObserver& observer, int seconds, uint8_t command);
// A loader frame and its status (quiet on chips whose loader status is not reported).
bool SendLoaderFrame(Job& job, JobObserver& observer, uint8_t command, uint32_t a, uint32_t b);

enum class LoadResult { Loaded, FrameRefused, Failed };
// The load frame, the image and its sum, and the load's status when the chip's loader
// gives one after the data.
LoadResult LoadKernel(Job& job, JobObserver& observer, uint32_t loadAddress,
                      const std::vector<uint8_t>& image, bool statusAfterData);

// A block request; a link that failed under it is reported (and Fault says which).
Reply RequestBlock(Job& job, JobObserver& observer, uint32_t blockAddress, bool read);

// What became of a data block.
enum class BlockSent {
  Accepted,
  Failed,     // reported
  Stopped,    // Cancel, or No to the retry question
  SendAgain,  // the operator asked for the damaged block again
};
// One data block: frame holds length bytes and their two check bytes. promptAddress is
// named in the retry question; subtractOffset applies to a verify failure's address.
BlockSent ProgramBlock(Job& job, JobObserver& observer, const uint8_t* frame,
                       uint32_t blockAddress, size_t length, uint32_t promptAddress,
                       bool subtractOffset);

// A verify failure's record as the report shows it: address (less the window's offset
// when asked), image and flash halfwords, or "Timing Limit Over" when both read FFFF.
// False when the port failed under it (reported).
bool ReadVerifyFailure(Job& job, JobObserver& observer, bool subtractOffset,
                       DetailTexts* details);

// Outcome of one block read.
enum class ReadOutcome {
  Ok,              // 512 intact data bytes
  WriteFailed,     // the link failed under the request or the answer (reported)
  Timeout,         // no status within 5 s
  BadStatus,       // a status other than '1'
  ReadFailed,      // the 514-byte read call failed
  Stopped,         // Cancel, or No to the CRC question
  LineErrorLimit,  // the port kept flagging line errors (bounded repeats)
};
// The read exchange with line-error repeats, the damage test aid and the CRC question.
ReadOutcome ReadBlock(Job& job, JobObserver& observer, uint32_t blockAddress,
                      uint8_t* data512);

// The stop of a Cancel press or a declined retry: told and waited for, the buffers
// purged.
void StopWithCanceled(Job& job, JobObserver& observer);

}  // namespace vexlor
