// IniFile: the program's INI reader and writer, used for the settings file and
// by every component that keeps a section in it.
//
// Reading never fails on content: whatever the bytes, the result is the set of
// well-formed entries the text contains. The rules:
//   - "[name]" opens a section; the name is the text between the first "[" and
//     the last "]" of the line, trimmed, and may contain anything else
//     (backslashes included, as in "\Software\KvarXBR2d\ModelSection").
//   - "key=value" splits at the first "="; key and value are trimmed, and one
//     pair of double quotes around the whole value is removed (the writer adds
//     them to keep surrounding blanks or quotes).
//   - Lines starting with ";" are comments. Blank lines, lines without "=",
//     lines with an empty key, a "[" line without "]" and entries before the
//     first section are skipped. There are no inline comments: ";" inside a
//     value belongs to the value (paths may contain it).
//   - A section that appears again is merged into the first one; a key that
//     appears again in a section replaces the earlier value but keeps the
//     earlier position. So later entries win.
//   - Lines end at LF, CR LF or a lone CR; a UTF-8 byte-order mark is skipped.
//   - A line longer than kMaxIniLineLength is skipped as a whole.
// Section and key names are compared without regard to ASCII letter case and
// are written back as first seen.
//
// Writing is deterministic: sections and keys in insertion order, "\n" line
// ends, a blank line between sections. Saving goes through a temporary file in
// the target's folder that is renamed over the target, so a failed save leaves
// the previous file intact.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xbr {

inline constexpr std::size_t kMaxIniLineLength = std::size_t{1} << 16;
// Larger files are not read at all (Load reports it and leaves the file empty).
inline constexpr std::size_t kMaxIniFileSize = std::size_t{64} << 20;

class IniFile {
 public:
  IniFile() = default;

  // Parses text by the rules above; never fails.
  static IniFile Parse(std::string_view text);
  // Replaces the contents by those of the file. A file that cannot be read or
  // is larger than kMaxIniFileSize leaves this empty and returns false with the
  // reason in *error (when given).
  bool Load(const std::string& path, std::string* error = nullptr);

  std::string Serialize() const;
  // Atomic save; false with the reason in *error when the file could not be written.
  bool Save(const std::string& path, std::string* error = nullptr) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;

  // Adds the section if needed and sets the key (new keys go last). Refuses
  // (false, nothing changed) what could not be read back the same: a line
  // break anywhere, an empty name, blanks around a name, a key containing "="
  // or starting with ";" or "[", or a line longer than kMaxIniLineLength.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Adds an empty section if it does not exist; false when the name is not storable.
  bool AddSection(std::string_view section);

  bool EraseKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);
  void Clear();

  // Names in insertion order.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  // (key, value) pairs of a section in insertion order; empty when absent.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, std::size_t> index;  // folded key -> entry
  };

  const Section* Find(std::string_view section) const;
  Section* Find(std::string_view section);
  Section& FindOrAdd(std::string_view section);
  static void SetInSection(Section& s, std::string_view key, std::string_view value);
  void Reindex();

  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // folded section name -> section
};

}  // namespace xbr
