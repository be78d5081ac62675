#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vexlor::ini {
namespace {

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n" or "" (last line without an end)
};

constexpr char kBom[] = "\xEF\xBB\xBF";

struct Text {
  std::vector<Line> lines;
  bool bom = false;  // the file starts with a UTF-8 byte-order mark
};

enum class ReadState { Missing, Read, Unreadable };

std::string SystemText(int error) { return std::strerror(error); }

// Reads a whole regular file. A FIFO or device is never opened for reading in a way that
// could wait for ever.
ReadState ReadBytes(const std::string& path, std::string* data, std::string* reason) {
  data->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return ReadState::Missing;
    if (reason) *reason = "it cannot be read (" + SystemText(e) + ")";
    return ReadState::Unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (reason) *reason = "it is not a regular file";
    return ReadState::Unreadable;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      if (reason) *reason = "it cannot be read (" + SystemText(e) + ")";
      return ReadState::Unreadable;
    }
    if (n == 0) break;
    data->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadState::Read;
}

ReadState ReadText(const std::string& path, Text* text, std::string* reason = nullptr) {
  text->lines.clear();
  text->bom = false;
  std::string data;
  const ReadState state = ReadBytes(path, &data, reason);
  if (state != ReadState::Read) return state;
  size_t pos = 0;
  if (data.compare(0, 3, kBom) == 0) {
    text->bom = true;
    pos = 3;
  }
  std::vector<Line>& lines = text->lines;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = data.substr(pos);
      pos = data.size();
    } else {
      line.text = data.substr(pos, nl - pos);
      line.end = "\n";
      pos = nl + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      if (!line.end.empty()) line.end = "\r\n";
    }
    lines.push_back(std::move(line));
  }
  return ReadState::Read;
}

// Readers see an unreadable file as a missing one: every key gives its default.
std::vector<Line> ReadLines(const std::string& path) {
  Text text;
  ReadText(path, &text);
  return std::move(text.lines);
}

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A section header: "[name]" after leading blanks; the name is what stands between.
bool SectionOf(std::string_view text, std::string_view* name) {
  const std::string_view t = Trim(text);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

bool KeyOf(std::string_view text, std::string_view* key, std::string_view* value) {
  const std::string_view t = Trim(text);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) {
    *key = t;
    *value = {};
  } else {
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    // "80000" and '80000' read as 80000, as the profile functions read them.
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
        value->back() == value->front())
      *value = value->substr(1, value->size() - 2);
  }
  return !key->empty();
}

bool SectionOf(const std::string& text, std::string* name) {
  std::string_view n;
  if (!SectionOf(std::string_view(text), &n)) return false;
  *name = n;
  return true;
}

bool KeyOf(const std::string& text, std::string* key, std::string* value) {
  std::string_view k, v;
  if (!KeyOf(std::string_view(text), &k, &v)) return false;
  *key = k;
  *value = v;
  return true;
}

// Finds key in the first section named `section`; returns the line index or -1.
// sectionEnd gets the index after the last non-blank line of that section (-1 when the
// section is missing).
long Find(const std::vector<Line>& lines, const std::string& section, const std::string& key,
          long* sectionEnd, std::string* value) {
  bool inside = false;
  *sectionEnd = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOf(lines[i].text, &name)) {
      if (*sectionEnd >= 0) break;  // a later section of the same name is not used
      inside = SameName(name, section);
      if (inside) *sectionEnd = static_cast<long>(i) + 1;
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i].text).empty()) *sectionEnd = static_cast<long>(i) + 1;
    std::string k, v;
    if (!key.empty() && KeyOf(lines[i].text, &k, &v) && SameName(k, key)) {
      if (value) *value = v;
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The profile-integer conversion of a present, non-empty value.
int ProfileInt(const std::string& value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  unsigned long v = 0;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    for (i += 2; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i)
      v = (v * 16 + static_cast<unsigned long>(
                        std::isdigit(static_cast<unsigned char>(value[i]))
                            ? value[i] - '0'
                            : (std::tolower(static_cast<unsigned char>(value[i])) - 'a' + 10))) &
          0xFFFFFFFFul;
  } else {
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
      v = (v * 10 + static_cast<unsigned long>(value[i] - '0')) & 0xFFFFFFFFul;
  }
  return static_cast<int>(negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
}

std::string Lower(std::string s) {
  // Names compare in ASCII, as the profile functions compare them.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool WriteAll(int fd, const std::string& data, off_t at, int* error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = at < 0 ? ::write(fd, data.data() + done, data.size() - done)
                             : ::pwrite(fd, data.data() + done, data.size() - done,
                                        at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The file a path finally names: symbolic links followed one by one, so a link whose
// target does not exist yet still gives that target.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<size_t>(n));
    path = target[0] == '/' ? target : FolderOf(path) + target;
  }
  return path;  // a loop of links: opening it fails with ELOOP below
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

// A file we may write but whose owner or group a new file could not take over: the new
// text goes into the file itself, which keeps them.
bool RewriteInPlace(int fd, const std::string& data, std::string* reason) {
  int error = 0;
  bool ok = WriteAll(fd, data, 0, &error);
  if (ok && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) ok = false, error = errno;
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  ::close(fd);
  return ok || Fail(reason, "writing it failed (" + SystemText(error) + ")");
}

bool Replace(const std::string& path, const std::string& data, std::string* reason) {
  if (path.empty()) return Fail(reason, "no file name");
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT)
    return Fail(reason, "it cannot be reached (" + SystemText(errno) + ")");
  int own = -1;  // the existing file, open for writing: the permission that counts
  if (exists) {
    if (!S_ISREG(old.st_mode)) return Fail(reason, "it is not a regular file");
    own = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) return Fail(reason, "it cannot be written (" + SystemText(errno) + ")");
  }
  std::string tmp = target + ".tmpXXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    const int e = errno;
    if (own >= 0) ::close(own);
    return Fail(reason, "its folder " + FolderOf(target) + " cannot be written (" +
                            SystemText(e) + ")");
  }
  auto discard = [&](int error) {
    ::close(fd);
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "writing it failed (" + SystemText(error) + ")");
  };
  int error = 0;
  if (!WriteAll(fd, data, -1, &error)) return discard(error);
  if (::fsync(fd) != 0) return discard(errno);
  if (exists) {
    ::fchmod(fd, old.st_mode & 07777);
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return RewriteInPlace(own, data, reason);
    }
  } else {
    ::fchmod(fd, 0644);
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "writing it failed (" + SystemText(e) + ")");
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "it cannot be replaced (" + SystemText(e) + ")");
  }
  if (own >= 0) ::close(own);
  return true;
}

}  // namespace

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> names;
  for (const Line& line : ReadLines(path)) {
    std::string name;
    if (!SectionOf(line.text, &name) || name.empty()) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameName(n, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& defaultValue, size_t maxChars) {
  std::vector<Line> lines = ReadLines(path);
  long end;
  std::string value;
  if (Find(lines, section, key, &end, &value) < 0) value = defaultValue;
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

bool HasKey(const std::string& path, const std::string& section, const std::string& key) {
  long end;
  return Find(ReadLines(path), section, key, &end, nullptr) >= 0;
}

int GetInt(const std::string& path, const std::string& section, const std::string& key,
           int defaultValue) {
  std::string value;
  long end;
  if (Find(ReadLines(path), section, key, &end, &value) < 0 || value.empty()) return defaultValue;
  return ProfileInt(value);
}

bool WriteStrings(const std::string& path, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values,
                  std::string* reason) {
  if (path.empty()) return Fail(reason, "no file name");
  if (section.empty()) return Fail(reason, "no section name");
  Text text;
  // What cannot be read cannot be kept: never replace it with the few keys written now.
  if (ReadText(path, &text, reason) == ReadState::Unreadable) return false;
  std::vector<Line>& lines = text.lines;
  // New lines follow the file's own line ends; files we create use CRLF.
  std::string eol = "\r\n";
  for (const Line& l : lines)
    if (!l.end.empty()) {
      eol = l.end;
      break;
    }
  for (const auto& [key, value] : values) {
    if (key.empty()) continue;
    long end;
    long at = Find(lines, section, key, &end, nullptr);
    if (at >= 0) {
      std::string k, v;
      KeyOf(lines[static_cast<size_t>(at)].text, &k, &v);
      lines[static_cast<size_t>(at)].text = k + "=" + value;
    } else {
      if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
      if (end < 0) {
        lines.push_back({"[" + section + "]", eol});
        end = static_cast<long>(lines.size());
      }
      lines.insert(lines.begin() + end, Line{key + "=" + value, eol});
    }
  }
  std::string data = text.bom ? kBom : "";
  for (const Line& l : lines) data += l.text + l.end;
  return Replace(path, data, reason);
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::string* reason) {
  if (key.empty()) return Fail(reason, "no key name");
  return WriteStrings(path, section, {{key, value}}, reason);
}

bool ReplaceFile(const std::string& path, const std::string& data, std::string* reason) {
  return Replace(path, data, reason);
}

bool ReadWholeFile(const std::string& path, std::string* data, std::string* reason) {
  const ReadState state = ReadBytes(path, data, reason);
  if (state == ReadState::Missing && reason) *reason = "it does not exist";
  return state == ReadState::Read;
}

Profile::Profile(const std::string& path) {
  // One pass over the bytes, lines as views: a file of thousands of sections is read in
  // a few milliseconds, with one allocation per key kept.
  std::string data;
  if (ReadBytes(path, &data, nullptr) != ReadState::Read) return;
  std::string_view rest(data);
  if (rest.substr(0, 3) == kBom) rest.remove_prefix(3);
  std::string current;  // lower-case name of the section being read, then "\n"
  bool usable = false;  // false before any section and in repeats of a section
  std::unordered_map<std::string, bool> seenSections;
  values_.reserve(data.size() / 24);
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view name, key, value;
    if (SectionOf(line, &name)) {
      current = Lower(std::string(name));
      bool& seen = seenSections[current];
      usable = !seen;
      seen = true;
      if (usable && !name.empty()) sections_.emplace_back(name);
      current += '\n';
      continue;
    }
    if (!usable || !KeyOf(line, &key, &value)) continue;
    values_.emplace(current + Lower(std::string(key)), value);  // the first of a repeated key wins
  }
}

const std::string* Profile::Find(const std::string& section, const std::string& key) const {
  auto it = values_.find(Lower(section) + "\n" + Lower(key));
  return it == values_.end() ? nullptr : &it->second;
}

std::string Profile::GetString(const std::string& section, const std::string& key,
                               const std::string& defaultValue, size_t maxChars) const {
  const std::string* found = Find(section, key);
  std::string value = found ? *found : defaultValue;
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

int Profile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
  const std::string* found = Find(section, key);
  if (!found || found->empty()) return defaultValue;
  return ProfileInt(*found);
}

bool Profile::HasKey(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

int ParseDecimal(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;  // out-of-range text must not wrap into a small number
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

long ParseHex(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 16);
  if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
  if (v < -0x80000000L) v = -0x80000000L;
  return v;
}

}  // namespace vexlor::ini
