// UTF-8 text (what the program keeps everywhere) to the UTF-16 the Windows calls take,
// and back; the system's words for an error code.
#pragma once

#include <string>

namespace vexlor::win {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16);
// The system's message for a GetLastError() code, one line, no trailing full stop.
std::string SystemErrorText(unsigned long code);
// errno for a GetLastError() code, for callers that speak errno.
int ErrnoOf(unsigned long code);

}  // namespace vexlor::win
