// The program settings file: location, typed section access, section "common"
// and the recent-files list.
#include "data/SettingsFile.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/Supermath2d.h"

namespace xbr {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ location

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  // getenv gives a pointer into the environment; it is copied into a string at once.
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool FolderIsWritable(const fs::path& folder) {
  std::error_code ec;
  // A plain file or a missing path gives false before access is asked.
  if (!fs::is_directory(folder, ec)) return false;
  // Creating a file needs both write and search permission on the folder.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path CurrentExecutablePath() {
  std::error_code ec;
  // Where /proc is missing, ec is set and the empty path makes SettingsFileLocation use its
  // default name.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path SettingsFileLocation(const fs::path& executable, const EnvironmentLookup& environment,
                              const WritableCheck& writable) {
  fs::path name = executable.filename();
  // An empty executable path still gives a name: "KvarXBR2d.in".
  if (name.empty()) name = "KvarXBR2d";
  // "prog.exe" becomes "prog.in", and "prog" becomes "prog.in".
  name.replace_extension(".in");

  const fs::path beside = executable.parent_path();
  // An empty parent is checked as "."; the returned path then stays the bare relative name.
  if (writable && writable(beside.empty() ? fs::path(".") : beside)) return beside / name;

  auto lookup = [&](const char* var) -> std::string {
    if (!environment) return {};
    return environment(var).value_or(std::string());
  };
  const fs::path xdg = lookup("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and falls through to HOME.
  if (!xdg.empty() && xdg.is_absolute()) return xdg / "KvarXBR2d" / name;
  const fs::path home = lookup("HOME");
  if (!home.empty()) return home / ".config" / "KvarXBR2d" / name;
  // This last fallback is taken even though the folder was not writable, so a later Save may fail
  // there.
  return beside / name;
}

// ------------------------------------------------------------------ typed access

namespace {

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<long long> ToInteger(std::string_view text) {
  text = Trim(text);
  // from_chars takes no leading "+", so one is removed first: " +12 " reads as 12.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // All of the text must be consumed and must fit in long long: "12abc" and a too-large number
  // both give nullopt.
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size())
    return std::nullopt;
  return v;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lowering is ASCII only.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string SettingsSectionReader::ReadString(std::string_view key, std::string_view fallback) const {
  return ini_->ReadString(name_, key, fallback);
}

int SettingsSectionReader::ReadInteger(std::string_view key, int fallback) const {
  const std::optional<std::string> text = ini_->Get(name_, key);
  if (!text) return fallback;
  const std::optional<long long> v = ToInteger(*text);
  // A value outside int, such as "3000000000", gives the fallback instead of a truncated number.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    return fallback;
  return static_cast<int>(*v);
}

double SettingsSectionReader::ReadReal(std::string_view key, double fallback) const {
  const std::optional<std::string> text = ini_->Get(name_, key);
  if (!text) return fallback;
  const double v = ParseFloatInRange(*text);
  // A result equal to MissingValue, an infinity or a NaN all give the fallback.
  return (v == MissingValue || !std::isfinite(v)) ? fallback : v;
}

bool SettingsSectionReader::ReadBool(std::string_view key, bool fallback) const {
  const std::optional<std::string> text = ini_->Get(name_, key);
  if (!text) return fallback;
  const std::string_view t = Trim(*text);
  if (EqualsNoCase(t, "true")) return true;
  if (EqualsNoCase(t, "false")) return false;
  const std::optional<long long> v = ToInteger(t);
  // Any integer counts, so " 2 " is true, while "yes" gives the fallback.
  return v ? *v != 0 : fallback;
}

bool SettingsSection::WriteString(std::string_view key, std::string_view value) {
  return ini_->Set(Name(), key, value);
}

bool SettingsSection::WriteInteger(std::string_view key, int value) {
  return ini_->Set(Name(), key, std::to_string(value));
}

bool SettingsSection::WriteReal(std::string_view key, double value) {
  char buf[64];
  // to_chars without a format writes the shortest text that reads back exactly; res.ptr marks its
  // end inside the 64-byte buffer.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return ini_->Set(Name(), key, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

bool SettingsSection::WriteBool(std::string_view key, bool value) {
  return ini_->Set(Name(), key, value ? "1" : "0");
}

// ------------------------------------------------------------------ store

bool SettingsStore::Load(std::string* error) { return ini_.Load(path_.string(), error); }

bool SettingsStore::Save(std::string* error) const {
  const fs::path folder = path_.parent_path();
  // A bare file name has no folder to create.
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      if (error) *error = "cannot create \"" + folder.string() + "\": " + ec.message();
      return false;
    }
  }
  return ini_.Save(path_.string(), error);
}

// ------------------------------------------------------------------ section "common"

namespace {

// A stored choice between two views.
constexpr IntRange kBinaryChoice{0, 1};

void ReadChoice(const SettingsSectionReader& s, std::string_view key, int& field,
                std::optional<IntRange> range = std::nullopt) {
  // The Has check keeps a missing key from doing anything. The range check follows because
  // ReadInteger falls back only on text that does not convert.
  if (!s.Has(key)) return;
  const int v = s.ReadInteger(key, field);
  // A value outside the range, such as 2 for a binary choice, leaves the field unchanged.
  if (!range || range->Contains(v)) field = v;
}

// Reads a real and offers it to a checked setter; the field keeps its value
// when the key is missing, does not convert or the setter refuses it.
template <class Setter>
void ReadChecked(const SettingsSectionReader& s, std::string_view key, Setter&& set) {
  // MissingValue serves as the "nothing read" marker, so a stored value equal to it is also
  // dropped.
  const double v = s.ReadReal(key, MissingValue);
  if (v != MissingValue) set(v);
}

}  // namespace

void LoadCommonSettings(const IniFile& ini, MainWindowSettings& w, InversionSettings& inv) {
  const SettingsSectionReader s(ini, std::string(kCommonSection));

  w.LastPath = s.ReadString("LastPath", w.LastPath);
  ReadChoice(s, "FilterIndex", w.FilterIndex);
  ReadChoice(s, "VerticalAxisType", w.VerticalAxisType);
  ReadChoice(s, "AddDataType", w.CalcView, kBinaryChoice);
  ReadChoice(s, "DataType", w.DataQuantity, kBinaryChoice);
  ReadChoice(s, "DataPlotType", w.DataDisplay, kBinaryChoice);
  ReadChoice(s, "graphicstype", w.GraphGrouping, kBinaryChoice);
  ReadChoice(s, "ModelType", w.ModelDisplay, kBinaryChoice);
  ReadChoice(s, "ParameterType", w.ModelQuantity, kBinaryChoice);

  // Each value is offered to its checked setter before the matching enabled flag is read.
  ReadChecked(s, "minRMS", [&](double v) { inv.SetStopRmsValue(v); });
  inv.StopRms.enabled = s.ReadBool("useRms", inv.StopRms.enabled);
  ReadChecked(s, "RMSred", [&](double v) { inv.SetStopReductionValue(v); });
  inv.StopReduction.enabled = s.ReadBool("UseRMSred", inv.StopReduction.enabled);
  // The current count is the fallback, so text that does not convert passes the unchanged count to
  // the setter.
  if (s.Has("IterNumb")) inv.SetStopIterationsCount(s.ReadInteger("IterNumb", inv.StopIterations.value));
  inv.StopIterations.enabled = s.ReadBool("UseIterNumb", inv.StopIterations.enabled);
  ReadChecked(s, "minres0", [&](double v) { inv.SetMinValue(0, v); });
  ReadChecked(s, "maxres0", [&](double v) { inv.SetMaxValue(0, v); });
  ReadChecked(s, "minres1", [&](double v) { inv.SetMinValue(1, v); });
  ReadChecked(s, "maxres1", [&](double v) { inv.SetMaxValue(1, v); });
  inv.RobustL1 = s.ReadBool("robustweights", inv.RobustL1);
  inv.UseReference = s.ReadBool("startmodelasapriory", inv.UseReference);
  inv.AutoSwitchElectrodes = s.ReadBool("correct", inv.AutoSwitchElectrodes);
  if (s.Has("InversionStyle")) inv.SetInversionStyle(s.ReadInteger("InversionStyle", inv.InversionStyle));
  inv.secondaryScheme = s.ReadBool("SecondaryPotential", inv.secondaryScheme);
  ReadChecked(s, "DampingFac", [&](double v) { inv.SetInitialDamping(v); });
  ReadChecked(s, "es", [&](double v) { inv.SetFocusThreshold(v); });
  // Both parameter modes start from the stored threshold.
  inv.InactiveFocusThreshold = inv.FocusThreshold;
  inv.SpareReal2 = inv.FocusThreshold;
  // Read after "es" and the copies made from it.
  ReadChecked(s, "alfa", [&](double v) { inv.SetFocusSharpness(v); });
  ReadChecked(s, "FlatnessRatio", [&](double v) { inv.SetSmoothnessRatio(v); });
}

void SaveCommonSettings(IniFile& ini, const MainWindowSettings& w, const InversionSettings& inv) {
  SettingsSection s(ini, std::string(kCommonSection));
  // A LastPath with a line break cannot be stored; the previous value stays then.
  s.WriteString("LastPath", w.LastPath);
  // The return values of the writes are not checked; a refused key keeps its old text.
  s.WriteInteger("FilterIndex", w.FilterIndex);
  s.WriteInteger("AddDataType", w.CalcView);
  s.WriteInteger("DataType", w.DataQuantity);
  s.WriteInteger("DataPlotType", w.DataDisplay);
  s.WriteInteger("graphicstype", w.GraphGrouping);
  s.WriteInteger("VerticalAxisType", w.VerticalAxisType);
  s.WriteInteger("ModelType", w.ModelDisplay);
  s.WriteInteger("ParameterType", w.ModelQuantity);
  s.WriteReal("minRMS", inv.StopRms.value);
  s.WriteBool("useRms", inv.StopRms.enabled);
  s.WriteReal("RMSred", inv.StopReduction.value);
  s.WriteBool("UseRMSred", inv.StopReduction.enabled);
  s.WriteInteger("IterNumb", inv.StopIterations.value);
  s.WriteBool("UseIterNumb", inv.StopIterations.enabled);
  s.WriteReal("minres0", inv.MinValue[0]);
  s.WriteReal("maxres0", inv.MaxValue[0]);
  s.WriteReal("minres1", inv.MinValue[1]);
  s.WriteReal("maxres1", inv.MaxValue[1]);
  s.WriteBool("robustweights", inv.RobustL1);
  s.WriteBool("startmodelasapriory", inv.UseReference);
  s.WriteBool("correct", inv.AutoSwitchElectrodes);
  s.WriteInteger("InversionStyle", inv.InversionStyle);
  s.WriteBool("SecondaryPotential", inv.secondaryScheme);
  s.WriteReal("DampingFac", inv.InitialDamping);
  s.WriteReal("es", inv.FocusThreshold);
  s.WriteReal("alfa", inv.FocusSharpness);
  // "autoex" is written here, but LoadCommonSettings never reads it back.
  s.WriteBool("autoex", inv.Autoex);
  s.WriteReal("FlatnessRatio", inv.SmoothnessRatio);
}

// ------------------------------------------------------------------ recent files

RecentFiles::RecentFiles(int numbers) { SetNumbers(numbers); }

void RecentFiles::SetNumbers(int numbers) {
  // The list never has fewer than one entry, which Add relies on. Shrinking drops entries from the
  // end (the oldest); growing appends empty ones.
  entries_.resize(static_cast<std::size_t>(numbers < 1 ? 1 : numbers));
}

bool RecentFiles::Add(const std::string& path) {
  if (path.empty()) return false;
  for (const std::string& e : entries_) {
    // A duplicate is not moved to the front either; the order stays as it was.
    if (e == path) return false;
  }
  // The list is shifted from the end down, so the last entry is overwritten. For example, [a, b,
  // c] plus d gives [d, a, b].
  for (std::size_t i = entries_.size() - 1; i > 0; --i) entries_[i] = std::move(entries_[i - 1]);
  entries_[0] = path;
  return true;
}

void RecentFiles::Load(const IniFile& ini) {
  // Key i + 1 fills entry i; a missing key gives an empty entry.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    entries_[i] = ini.ReadString(kRecentFilesSection, std::to_string(i + 1));
}

void RecentFiles::Save(IniFile& ini) const {
  for (const std::string& key : ini.Keys(kRecentFilesSection)) {
    const std::optional<long long> n = ToInteger(key);
    // Only numeric keys outside 1 … Numbers are erased: with 5 entries, "0" and "7" go, while "x"
    // stays.
    if (n && (*n < 1 || *n > Numbers())) ini.EraseKey(kRecentFilesSection, key);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    ini.Set(kRecentFilesSection, std::to_string(i + 1), entries_[i]);
}

}  // namespace xbr
