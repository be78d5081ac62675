// The numbered texts of the program, in one table.
#pragma once

#include <string>

namespace vexlor {

// Sound kinds of a report.
constexpr int kErrorSound = 1;
constexpr int kEndSound = 2;
constexpr int kNoSound = 0;

// Message-box captions.
constexpr const char* kAppCaption = "vexlor";
constexpr const char* kReportCaption = "Zuvor Oziruz Ozozar";
constexpr const char* kCrcCaption = "crc checking";

// The message ids, named after their texts.
enum MessageId : int {
  kMsgDownloadError = 201,
  kMsgTimeout = 203,
  kMsgCannotOpenPort = 206,
  kMsgCannotOpenDownloadFile = 207,
  kMsgCannotGetPortInfo = 210,
  kMsgCannotChangePortSetting = 211,
  kMsgCommunicationError = 212,
  kMsgReadError = 213,
  kMsgProgramError = 214,
  kMsgPortWriteError = 216,
  kMsgPortReadError = 218,
  kMsgEraseError = 219,
  kMsgFileAccessError = 220,
  kMsgMemoryNotAvailable = 227,
  kMsgErased = 301,
  kMsgIsErased = 302,
  kMsgProgrammed = 303,
  kMsgIdentical = 305,
  kMsgEndedCompletely = 306,
  kMsgTransferred = 307,
  kMsgCopyEnded = 308,
  kMsgSetHexFile = 401,
  kMsgDecoding = 502,
  kMsgErasing = 510,
  kMsgBlankChecking = 511,
  kMsgProgramming = 513,
  kMsgReadingComparing = 514,
  kMsgDownloading = 516,
  kMsgCopying = 517,
  kMsgRedoFromDownload = 537,
  kMsgCanceled = 560,
  kMsgNotErased = 564,
  kMsgDifference = 566,
};

// The text of message id; empty for an unknown id.
std::string MessageText(int id);

}  // namespace vexlor
