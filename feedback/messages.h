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
constexpr const char* kDecoderCaption = "S format decoder";
constexpr const char* kCrcCaption = "crc checking";

// The text of message id; empty for an unknown id.
std::string MessageText(int id);

}  // namespace vexlor
