// The lock of a path on Windows: a named mutex per path (in this session), since a folder
// cannot be locked there and a lock file would be one more file in the program directory.
#include "platform/file_lock.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>

#include "platform/windows/text.h"

namespace vexlor {

ScopedFileLock::ScopedFileLock(const std::string& path) {
  // Names of one file differ in case and separators only; the full path settles the rest.
  std::wstring wide = win::Wide(path);
  std::wstring full(32768, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                   nullptr);
  if (n > 0 && n < full.size()) wide.assign(full.data(), n);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  uint64_t hash = 0xcbf29ce484222325ull;
  for (wchar_t c : wide) {
    c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001b3ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\vexlor-lock-%016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (!mutex) return;
  const DWORD r = WaitForSingleObject(mutex, INFINITE);
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {  // abandoned: its holder died; ours now
    CloseHandle(mutex);
    return;
  }
  mutex_ = mutex;
}

ScopedFileLock::~ScopedFileLock() {
  if (!mutex_) return;
  ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace vexlor
