// INI parsing, serialisation and the atomic file write.
#include "data/IniFile.h"

#include <fstream>

#include "data/AtomicFile.h"

namespace xbr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// Returns a view into `s` itself, with no copy. An input made only of blanks gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Lower-cases the ASCII letters A to Z only; every other byte stays as it is. So names with
// non-ASCII letters are matched byte for byte. Each lookup key in `index_` and `Section::index` is
// a folded name.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool HasLineBreak(std::string_view s) {
  for (char c : s) {
    if (IsLineBreak(c)) return true;
  }
  return false;
}

// A name is storable when it reads back unchanged: not empty, no line break,
// no blanks at either end.
bool StorableName(std::string_view name) {
  // The empty check comes first, so `front()` and `back()` are never called on an empty name.
  return !name.empty() && !HasLineBreak(name) && !IsBlank(name.front()) &&
         !IsBlank(name.back());
}

// Quotes a value whose surrounding blanks or quotes the reader would otherwise strip.
std::string EncodeValue(std::string_view value) {
  // For example " a" is written as "\" a\"", and "\"x\"" is written as "\"\"x\"\"". DecodeValue
  // strips one pair of quotes, so both read back unchanged. A lone "\"" has size 1, so it is
  // neither quoted nor stripped.
  const bool blanks = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  std::string out;
  out.reserve(value.size() + 2);
  if (blanks || quoted) out += '"';
  out += value;
  if (blanks || quoted) out += '"';
  return out;
}

// Trims first and then strips one pair of outer quotes. The result views into `raw`, so the caller
// must copy it before the text goes away.
std::string_view DecodeValue(std::string_view raw) {
  std::string_view v = TrimBlanks(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// ------------------------------------------------------------------ lookup

const IniFile::Section* IniFile::Find(std::string_view section) const {
  const auto it = index_.find(Fold(section));
  // The pointer is a position in `sections_`. A later push_back in FindOrAdd may reallocate the
  // vector and invalidate it.
  return it == index_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::Find(std::string_view section) {
  const auto it = index_.find(Fold(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section& IniFile::FindOrAdd(std::string_view section) {
  if (Section* s = Find(section)) return *s;
  // `sections_.size()` is taken before the push_back, so it equals the new section's position. The
  // name keeps the spelling of the first call.
  index_.emplace(Fold(section), sections_.size());
  sections_.push_back(Section{std::string(section), {}, {}});
  return sections_.back();
}

// A key that already exists keeps its position and its first spelling; only the value is replaced.
void IniFile::SetInSection(Section& s, std::string_view key, std::string_view value) {
  std::string folded = Fold(key);
  const auto it = s.index.find(folded);
  if (it != s.index.end()) {
    s.entries[it->second].second.assign(value);
    return;
  }
  s.index.emplace(std::move(folded), s.entries.size());
  s.entries.emplace_back(std::string(key), std::string(value));
}

// Erasing shifts every later element down by one, so all stored positions are rebuilt at both
// levels. The cost grows with the whole file, not just the erased part.
void IniFile::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    Section& s = sections_[i];
    index_.emplace(Fold(s.name), i);
    s.index.clear();
    for (std::size_t k = 0; k < s.entries.size(); ++k) s.index.emplace(Fold(s.entries[k].first), k);
  }
}

// ------------------------------------------------------------------ reading

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  // The byte-order mark is skipped only at the very start of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    const std::string_view raw = text.substr(pos, end - pos);
    // Step over the line end: CR LF counts as one.
    pos = end;
    if (pos < text.size()) {
      // For "a\r\nb", `end` stops at 1 and `pos` ends at 3, past both CR and LF. A lone CR or LF
      // advances by one.
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
    // `pos` has already moved past this line, so skipping it still makes progress. The length
    // checked is the untrimmed one.
    if (raw.size() > kMaxIniLineLength) continue;

    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The front is "[", so `close` is at least 1. "[a]b]" gives the name "a]b", and "[]" gives
      // an empty name.
      const std::size_t close = line.rfind(']');
      if (close == std::string_view::npos) continue;
      const std::string_view name = TrimBlanks(line.substr(1, close - 1));
      // `current` is set again at every header, so no pointer left stale by a reallocation is ever
      // used. An empty name leaves the entries that follow without a section, and they are
      // dropped.
      current = name.empty() ? nullptr : &ini.FindOrAdd(name);
      continue;
    }
    if (current == nullptr) continue;
    // The split is at the first "=", so a value may itself contain "=".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    SetInSection(*current, key, DecodeValue(line.substr(eq + 1)));
  }
  return ini;
}

bool IniFile::Load(const std::string& path, std::string* error) {
  // Clearing first means every failure path returns with the file empty.
  Clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open \"" + path + "\"";
    return false;
  }
  std::string text;
  char buffer[1 << 16];
  // The last, partial read sets failbit, but `gcount()` is still positive, so those bytes are
  // appended. The size check runs after each 64 KiB chunk, so reading stops at most one chunk past
  // the limit.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxIniFileSize) {
      if (error) *error = "\"" + path + "\" is too large for a settings file";
      return false;
    }
  }
  // Reaching the end sets eof and fail as expected; only badbit means the read itself went wrong.
  if (in.bad()) {
    if (error) *error = "cannot read \"" + path + "\"";
    return false;
  }
  *this = Parse(text);
  return true;
}

// ------------------------------------------------------------------ access

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  return s != nullptr && s->index.count(Fold(key)) > 0;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::nullopt;
  const auto it = s->index.find(Fold(key));
  if (it == s->index.end()) return std::nullopt;
  // Returns a copy, so later changes to this object do not affect it.
  return s->entries[it->second].second;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  std::optional<std::string> v = Get(section, key);
  return v ? std::move(*v) : std::string(fallback);
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!StorableName(section) || !StorableName(key)) return false;
  // `key.front()` is safe here because StorableName has already refused empty keys.
  if (key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[')
    return false;
  if (HasLineBreak(value)) return false;
  if (section.size() + 2 > kMaxIniLineLength ||
      key.size() + 1 + EncodeValue(value).size() > kMaxIniLineLength)
    return false;
  // The section is created only after every check has passed, so a refused call changes nothing.
  SetInSection(FindOrAdd(section), key, value);
  return true;
}

bool IniFile::AddSection(std::string_view section) {
  if (!StorableName(section) || section.size() + 2 > kMaxIniLineLength) return false;
  FindOrAdd(section);
  return true;
}

bool IniFile::EraseKey(std::string_view section, std::string_view key) {
  Section* s = Find(section);
  if (s == nullptr) return false;
  const auto it = s->index.find(Fold(key));
  if (it == s->index.end()) return false;
  // The entries after the erased one move down by one position, hence the full Reindex.
  s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  Reindex();
  return true;
}

bool IniFile::EraseSection(std::string_view section) {
  // Uses `index_` directly because the erase needs the position, not a pointer.
  const auto it = index_.find(Fold(section));
  if (it == index_.end()) return false;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  Reindex();
  return true;
}

void IniFile::Clear() {
  sections_.clear();
  index_.clear();
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = Find(section)) {
    for (const auto& e : s->entries) keys.push_back(e.first);
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(std::string_view section) const {
  const Section* s = Find(section);
  // Returns a copy of the entries.
  return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

// ------------------------------------------------------------------ writing

std::string IniFile::Serialize() const {
  std::string out;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // Puts a blank line before every section but the first. An empty file serializes to an empty
    // string, and any other output ends with "\n".
    if (i > 0) out += '\n';
    out += '[';
    out += sections_[i].name;
    out += "]\n";
    for (const auto& [key, value] : sections_[i].entries) {
      out += key;
      out += '=';
      out += EncodeValue(value);
      out += '\n';
    }
  }
  return out;
}

bool IniFile::Save(const std::string& path, std::string* error) const {
  std::string reason;
  // On failure the reason from WriteFileAtomically is appended to the message.
  if (WriteFileAtomically(path, Serialize(), &reason)) return true;
  if (error) *error = "cannot write \"" + path + "\": " + reason;
  return false;
}

}  // namespace xbr
