#include "platform/ini_file.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/file_system.h"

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

ReadState ReadText(const std::string& path, Text* text, std::string* reason = nullptr) {
  text->lines.clear();
  text->bom = false;
  std::string data;
  const ReadState state = ReadRegularFile(path, &data, reason);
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

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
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
  return ReplaceFileContents(path, data, reason);
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::string* reason) {
  if (key.empty()) return Fail(reason, "no key name");
  return WriteStrings(path, section, {{key, value}}, reason);
}

bool ReplaceFile(const std::string& path, const std::string& data, std::string* reason) {
  return ReplaceFileContents(path, data, reason);
}

bool ReadWholeFile(const std::string& path, std::string* data, std::string* reason) {
  const ReadState state = ReadRegularFile(path, data, reason);
  if (state == ReadState::Missing && reason) *reason = "it does not exist";
  return state == ReadState::Read;
}

Profile::Profile(const std::string& path) {
  // One pass over the bytes, lines as views: a file of thousands of sections is read in
  // a few milliseconds, with one allocation per key kept.
  std::string data;
  if (ReadRegularFile(path, &data, nullptr) != ReadState::Read) return;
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
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;  // out-of-range text must not wrap into a small number
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

long ParseHex(const std::string& text) {
  // long long: where long has 32 bits (Windows) the clamp must still see the full value.
  long long v = std::strtoll(text.c_str(), nullptr, 16);
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  if (v < -0x80000000LL) v = -0x80000000LL;
  return static_cast<long>(v);
}

}  // namespace vexlor::ini
