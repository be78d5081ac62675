#include "platform/ini_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Finds key in section; returns the line index or -1. sectionEnd gets the index after
// the last non-blank line of the section (-1 when the section is missing).
long Find(const std::vector<Line>& lines, const std::string& section, const std::string& key,
          long* sectionEnd, std::string* value) {
  bool inside = false;
  bool found = false;
  *sectionEnd = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOf(lines[i].text, &name)) {
      if (found && inside) break;  // first matching section is the one used
      inside = SameName(name, section);
      if (inside) {
        found = true;
        *sectionEnd = static_cast<long>(i) + 1;
      }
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
  ::chmod(tmp.c_str(), 0644);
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

std::string GetString(const std::string& path, const std::string& section,
                      const std::string& key, const std::string& defaultValue,
                      size_t maxChars) {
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
  if (Find(ReadLines(path), section, key, &end, &value) < 0 || value.empty())
    return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    unsigned long v = 0;
    for (i += 2; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i)
      v = v * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(value[i]))
                                                  ? value[i] - '0'
                                                  : (std::tolower(value[i]) - 'a' + 10));
    return static_cast<int>(negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
  }
  unsigned long v = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
    v = (v * 10 + static_cast<unsigned long>(value[i] - '0')) & 0xFFFFFFFFul;
  return static_cast<int>(negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  bool exists = false;
  std::vector<Line> lines = ReadLines(path, &exists);
  // New lines follow the file's own line ends; files we create use CRLF.
  std::string eol = "\r\n";
  for (const Line& l : lines)
    if (!l.end.empty()) {
      eol = l.end;
      break;
    }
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
  std::string data;
  for (const Line& l : lines) data += l.text + l.end;
  return WriteAtomically(path, data);
}

int ParseDecimal(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

long ParseHex(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 16);
  if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
  if (v < -0x80000000L) v = -0x80000000L;
  return v;
}

}  // namespace vexlor::ini
