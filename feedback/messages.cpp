#include "feedback/messages.h"

#include <map>

namespace vexlor {

int PortErrorMessage(PortError error) {
  switch (error) {
    case PortError::CannotReadSettings:
      return 210;
    case PortError::CannotWriteSettings:
      return 211;
    default:
      return 206;
  }
}

std::string MessageText(int id) {
  static const std::map<int, std::string> table = {
      {201, " No.001 Download error"},
      {203, " No.003 timeout error"},
      {206, " No.006 Unable to open COM port."},
      {207, " No.007 Unable to open Download file."},
      {210, " No.009 Unable to gain COM port info."},
      {211, " No.010 Unable to change COM port setting."},
      {212, " No.011 Communication error"},
      {213, " No.012 Read error"},
      {214, " No.013 Program error"},
      {216, " No.015 COM port write error"},
      {218, " No.016 COM port read error"},
      {219, " No.018 Erase error"},
      {220, " No.017 file access error"},
      {227, " No.207 memory is not available."},
      {301, "It Erased a flash"},
      {302, "A flash is Erased "},
      {303, "The Programming ended normally"},
      {305, "The flash and the hex file are identical"},
      {306, "It ended normally completely"},
      {307, "It transferred a control program to the microcomputer"},
      {308, "The Copy ending"},
      {401, " No.101 Please set \"hex file\""},
      {502, " Decoding HexFile"},
      {510, " Erasing"},
      {511, " Blank Checking"},
      {513, " Programming"},
      {514, " Reading && Comparing"},
      {516, " Downloading"},
      {517, " Copying"},
      {537, "Please redo from download operation"},
      {560, "It was canceled"},
      {564, "A flash isn't erased"},
      {566, "There is a point of difference in the flash and the hex file"},
  };
  auto it = table.find(id);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace vexlor
