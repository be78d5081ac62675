// Private-profile (INI) access: the settings, chip definitions, parameter files and
// recent choices are all read and written key by key through these functions.
//
// Section and key names match without regard to case. A missing file, section or key
// gives the default and is never an error. A UTF-8 byte-order mark at the start of a file
// is skipped when reading and kept when the file is rewritten; a value in matching double
// or single quotes reads without them.
//
// A write replaces the value in place or appends the key (creating section and file when
// needed) and keeps every other line as it was. It never destroys what it cannot read: a
// file that exists but cannot be read, or that this user may not write, is left alone and
// the write fails with the reason. A symbolic link is written through (the link stays a
// link); owner, group and mode of the file stay as they were. The new text replaces the
// old file in one rename, so a crash never leaves half a file behind.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlor::ini {

// Section names in file order, each once (first spelling kept).
std::vector<std::string> SectionNames(const std::string& path);

// The value of key in section, blanks around it removed, cut to maxChars characters
// (the size of the caller's buffer less its terminator). Missing key: defaultValue.
std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& defaultValue, size_t maxChars = 255);

// True when the key is present in the section (whatever its value).
bool HasKey(const std::string& path, const std::string& section, const std::string& key);

// Integer read: blanks skipped, optional sign, "0x" for hexadecimal, otherwise decimal
// digits up to the first non-digit (0 when there are none). Missing key or empty
// value: defaultValue.
int GetInt(const std::string& path, const std::string& section, const std::string& key,
           int defaultValue);

// Writes key=value into section. Returns false when the file was not written, with why in
// *reason when given ("it cannot be read (Permission denied)", ...): the caller names the
// file. The file is then exactly as it was.
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::string* reason = nullptr);

// Writes several keys of one section, in order, with one replacement of the file: the
// result is the same as writing them one by one, without a rewrite per key.
bool WriteStrings(const std::string& path, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values,
                  std::string* reason = nullptr);

// Replaces the whole content of path under the same rules as the INI writes (links
// written through, owner, group and mode kept, one rename, an unwritable file left
// alone). A new file is created with mode 0644.
bool ReplaceFile(const std::string& path, const std::string& data, std::string* reason = nullptr);

// Reads a whole regular file; false with why in *reason when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* data, std::string* reason = nullptr);

// A file read once for many lookups (a parameter file holds over 1200 keys, a chip
// definition file one section per chip). Same rules as the free functions; later
// changes to the file are not seen.
class Profile {
 public:
  explicit Profile(const std::string& path);
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue, size_t maxChars = 255) const;
  int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
  bool HasKey(const std::string& section, const std::string& key) const;
  // As the free SectionNames.
  const std::vector<std::string>& SectionNames() const { return sections_; }

 private:
  const std::string* Find(const std::string& section, const std::string& key) const;
  std::unordered_map<std::string, std::string> values_;  // "section\nkey" in lower case
  std::vector<std::string> sections_;
};

// Helpers shared by the readers of numeric text.
// Decimal as C's atoi: leading blanks, sign, digits up to the first non-digit.
int ParseDecimal(const std::string& text);
// Signed base-16 as strtol(text, 0, 16) clamped to 32 bits: blanks, sign, optional 0x,
// digits up to the first non-hex character; 0 when none; clamps at 7FFFFFFF/-80000000.
long ParseHex(const std::string& text);

}  // namespace vexlor::ini
