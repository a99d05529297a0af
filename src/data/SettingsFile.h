// SettingsFile: the program settings file ("<program name>.in"), read at start
// and written at close.
//
// It holds the main window's display choices and inversion options (section
// "common"), the recent-files list (section "FileOpen") and one or more
// sections per chart component, which each component reads and writes through
// SettingsStore::Section. A missing or unreadable file gives the defaults; it
// is created at the first save.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/IniFile.h"
#include "engine/InversionSettings.h"

namespace xbr {

// ------------------------------------------------------------------ location

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// Whether files can be created in a folder.
using WritableCheck = std::function<bool(const std::filesystem::path& folder)>;

std::optional<std::string> ProcessEnvironment(const std::string& name);
bool FolderIsWritable(const std::filesystem::path& folder);
// The running program's path (from /proc/self/exe); empty when unknown.
std::filesystem::path CurrentExecutablePath();

// Where the settings file lives: beside the program when its folder is
// writable, otherwise in "$XDG_CONFIG_HOME/KvarXBR2d/" (an absolute
// XDG_CONFIG_HOME only), else "$HOME/.config/KvarXBR2d/", else beside the
// program after all. The file is named like the program with the extension
// ".in" (an extension the program has is replaced).
std::filesystem::path SettingsFileLocation(const std::filesystem::path& executable,
                                           const EnvironmentLookup& environment,
                                           const WritableCheck& writable = FolderIsWritable);

// ------------------------------------------------------------------ sections

// Typed reading of one section. Readers return the fallback when the key is
// missing or its text does not convert, so a damaged entry never replaces a
// setting with nonsense. Reals are read with "," or "." as decimal point;
// booleans from any integer (non-zero is true) or "true"/"false" in any case.
class SettingsSectionReader {
 public:
  SettingsSectionReader(const IniFile& ini, std::string name)
      : ini_(&ini), name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  bool Has(std::string_view key) const { return ini_->HasKey(name_, key); }
  std::vector<std::string> Keys() const { return ini_->Keys(name_); }

  std::string ReadString(std::string_view key, std::string_view fallback = {}) const;
  int ReadInteger(std::string_view key, int fallback) const;
  double ReadReal(std::string_view key, double fallback) const;
  bool ReadBool(std::string_view key, bool fallback) const;

 private:
  const IniFile* ini_;
  std::string name_;
};

// Typed reading and writing of one section. Reals are written in the shortest
// text that reads back exactly, booleans as "1" or "0".
class SettingsSection : public SettingsSectionReader {
 public:
  SettingsSection(IniFile& ini, std::string name)
      : SettingsSectionReader(ini, std::move(name)), ini_(&ini) {}

  // False when the key or value cannot be stored (see IniFile::Set).
  bool WriteString(std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view key, int value);
  bool WriteReal(std::string_view key, double value);
  bool WriteBool(std::string_view key, bool value);

  bool Erase(std::string_view key) { return ini_->EraseKey(Name(), key); }
  // Removes the whole section.
  void Clear() { ini_->EraseSection(Name()); }

 private:
  IniFile* ini_;
};

// The settings file in memory, bound to its path.
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }
  // Reads the file. A missing or unreadable file leaves the store empty (all
  // readers give their defaults) and returns false with the reason in *error.
  bool Load(std::string* error = nullptr);
  // Writes the file atomically, creating its folder when needed.
  bool Save(std::string* error = nullptr) const;

  SettingsSection Section(std::string name) { return SettingsSection(ini_, std::move(name)); }
  SettingsSectionReader Section(std::string name) const {
    return SettingsSectionReader(ini_, std::move(name));
  }
  IniFile& Ini() { return ini_; }
  const IniFile& Ini() const { return ini_; }

 private:
  std::filesystem::path path_;
  IniFile ini_;
};

// ------------------------------------------------------------------ section "common"

inline constexpr std::string_view kCommonSection = "common";

// Display choices of the main window kept in section "common" (the inversion
// options of that section live in InversionSettings).
struct MainWindowSettings {
  std::string LastPath;      // "LastPath": last file of the open dialog
  int FilterIndex = 0;       // "FilterIndex": filter of the open dialog
  int VerticalAxisType = 1;  // "VerticalAxisType": stored only, no view reads it
  int CalcView = 0;          // "AddDataType": 0 calculated values, 1 relative difference
  int DataQuantity = 0;      // "DataType": 0 apparent resistivity, 1 resistance
  int DataDisplay = 0;       // "DataPlotType": 0 pseudo-sections, 1 graphs
  int GraphGrouping = 0;     // "graphicstype"
  int ModelDisplay = 1;      // "ModelType": 1 model section, 0 contour pane
  int ModelQuantity = 0;     // "ParameterType": 0 model values, 1 cell sensitivity
};

// Reads section "common" into the records. A key that is missing, does not
// convert or lies outside the range the program accepts for it leaves the
// field as it was (the defaults at start). "es" sets both focusing thresholds
// and SpareReal2; "autoex" is not read. The start-up's own resets (CalcView,
// ModelDisplay, ModelQuantity) are the caller's business.
void LoadCommonSettings(const IniFile& ini, MainWindowSettings& window, InversionSettings& inversion);
// Writes every key of section "common" in the order of the close sequence.
// The caller switches to resistivity mode first, so that "es" holds that
// mode's focusing threshold.
void SaveCommonSettings(IniFile& ini, const MainWindowSettings& window,
                        const InversionSettings& inversion);

// ------------------------------------------------------------------ recent files

inline constexpr std::string_view kRecentFilesSection = "FileOpen";

// The recent-files list: entries "1" (newest) … Numbers of section "FileOpen";
// an entry may be empty.
class RecentFiles {
 public:
  explicit RecentFiles(int numbers = 5);

  int Numbers() const { return static_cast<int>(entries_.size()); }
  // Grows with empty entries or drops the oldest ones; at least 1.
  void SetNumbers(int numbers);
  // Entries in key order ("1" first), empty ones included.
  const std::vector<std::string>& Entries() const { return entries_; }

  // Puts path first, shifting the others down and dropping the last. A path
  // that is already an entry, or an empty path, changes nothing (false).
  bool Add(const std::string& path);

  // Reads keys "1" … Numbers; missing keys give empty entries.
  void Load(const IniFile& ini);
  // Writes keys "1" … Numbers (empty entries too) and removes numbered keys
  // beyond Numbers.
  void Save(IniFile& ini) const;

 private:
  std::vector<std::string> entries_;
};

}  // namespace xbr
