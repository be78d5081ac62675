#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vexlor::ini {
namespace {

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n" or "" (last line without an end)
};

std::vector<Line> ReadLines(const std::string& path, bool* exists = nullptr) {
  std::vector<Line> lines;
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  if (!in) return lines;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string data = buffer.str();
  size_t pos = 0;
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
  return lines;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// A section header: "[name]" after leading blanks; the name is what stands between.
bool SectionOf(const std::string& text, std::string* name) {
  std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

bool KeyOf(const std::string& text, std::string* key, std::string* value) {
  std::string t = Trim(text);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) {
    *key = t;
    value->clear();
  } else {
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
  }
  return !key->empty();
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
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool WriteAtomically(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmpXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The replacement keeps the old file's permissions (mkstemp creates it 0600).
  struct stat old {};
  ::chmod(tmp.c_str(), ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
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
                  const std::vector<std::pair<std::string, std::string>>& values) {
  if (path.empty() || section.empty()) return false;
  bool exists = false;
  std::vector<Line> lines = ReadLines(path, &exists);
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
  std::string data;
  for (const Line& l : lines) data += l.text + l.end;
  return WriteAtomically(path, data);
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  if (key.empty()) return false;
  return WriteStrings(path, section, {{key, value}});
}

Profile::Profile(const std::string& path) {
  std::string current;  // lower-case name of the section being read
  bool usable = false;  // false before any section and in repeats of a section
  std::unordered_map<std::string, bool> seenSections;
  for (const Line& line : ReadLines(path)) {
    std::string name;
    if (SectionOf(line.text, &name)) {
      current = Lower(name);
      usable = !seenSections[current];
      seenSections[current] = true;
      continue;
    }
    std::string k, v;
    if (!usable || !KeyOf(line.text, &k, &v)) continue;
    values_.emplace(current + "\n" + Lower(k), v);  // the first of a repeated key wins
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
