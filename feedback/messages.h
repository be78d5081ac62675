// The numbered texts of the program, in one table.
#pragma once

#include <string>

#include "platform/serial_device.h"

namespace vexlor {

// Sound kinds of a report.
constexpr int kErrorSound = 1;
constexpr int kEndSound = 2;
constexpr int kNoSound = 0;

// Message-box captions.
constexpr const char* kAppCaption = "vexlor";
constexpr const char* kReportCaption = "Zuvor Oziruz Ozozar";
constexpr const char* kDecoderCaption = "S format decoder";
constexpr const char* kCrcCaption = "crc checking";

// The report of a port that could not be opened or set: 206, 210 or 211.
int PortErrorMessage(PortError error);

// The text of message id; empty for an unknown id.
std::string MessageText(int id);

}  // namespace vexlor
