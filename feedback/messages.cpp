/*
 * Turns a message id into its fixed display text through one table built on first use, and gives
 * an empty string for any id the table lacks. The "No." figure inside a text is part of the string
 * itself and is not computed from the id.
 */
#include "feedback/messages.h"

#include <map>

namespace vexlor {

std::string MessageText(int id) {
  // Being static, the map is built once on the first call and shared by every later call, with its
  // initialization thread-safe under C++11. The order of the entries does not matter because the
  // map sorts them by id.
  static const std::map<int, std::string> table = {
      {kMsgDownloadError, " No.001 Download error"},
      {kMsgTimeout, " No.003 timeout error"},
      {kMsgCannotOpenPort, " No.006 Unable to open COM port."},
      {kMsgCannotOpenDownloadFile, " No.007 Unable to open Download file."},
      {kMsgCannotGetPortInfo, " No.009 Unable to gain COM port info."},
      {kMsgCannotChangePortSetting, " No.010 Unable to change COM port setting."},
      {kMsgCommunicationError, " No.011 Communication error"},
      {kMsgReadError, " No.012 Read error"},
      {kMsgProgramError, " No.013 Program error"},
      {kMsgPortWriteError, " No.015 COM port write error"},
      {kMsgPortReadError, " No.016 COM port read error"},
      {kMsgEraseError, " No.018 Erase error"},
      {kMsgFileAccessError, " No.017 file access error"},
      {kMsgMemoryNotAvailable, " No.207 memory is not available."},
      {kMsgErased, "It Erased a flash"},
      {kMsgIsErased, "A flash is Erased "},
      {kMsgProgrammed, "The Programming ended normally"},
      {kMsgIdentical, "The flash and the hex file are identical"},
      {kMsgEndedCompletely, "It ended normally completely"},
      {kMsgTransferred, "It transferred a control program to the microcomputer"},
      {kMsgCopyEnded, "The Copy ending"},
      {kMsgSetHexFile, " No.101 Please set \"hex file\""},
      {kMsgDecoding, " Decoding HexFile"},
      {kMsgErasing, " Erasing"},
      {kMsgBlankChecking, " Blank Checking"},
      {kMsgProgramming, " Programming"},
      {kMsgReadingComparing, " Reading && Comparing"},
      {kMsgDownloading, " Downloading"},
      {kMsgCopying, " Copying"},
      {kMsgRedoFromDownload, "Please redo from download operation"},
      {kMsgCanceled, "It was canceled"},
      {kMsgNotErased, "A flash isn't erased"},
      {kMsgDifference, "There is a point of difference in the flash and the hex file"},
  };
  // The table is const, so the lookup uses find rather than operator[]. An id that is not in the
  // table, such as 202, therefore returns an empty string.
  auto it = table.find(id);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace vexlor
