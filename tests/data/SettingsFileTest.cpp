// Tests of the program settings file: where it lives, typed section access,
// the main-window section "common" and the recent-files list.
#include "data/SettingsFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace xbr {
namespace {

namespace fs = std::filesystem;

// Wraps a fixed variable map as an EnvironmentLookup. The lambda captures the map by value, so the
// lookup stays usable after the caller's map is gone. A name missing from the map gives nullopt,
// which differs from a name set to empty text; the "empty XDG folder ignored" case depends on that
// difference.
EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The cases fix the order of choice. A writable program folder is used first, with the extension
// swapped for ".in" ("KvarXBR2d.exe" becomes "KvarXBR2d.in"). Otherwise an absolute
// XDG_CONFIG_HOME is used, then HOME/.config, each with a "KvarXBR2d" subfolder. With neither, the
// file goes back beside the program even though that folder is not writable.
TEST(SettingsLocation, BesideTheProgramElseTheUsersConfigFolder) {
  struct Case {
    const char* what;
    std::string exe;
    bool writable;
    std::map<std::string, std::string> env;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"writable program folder", "/opt/xbr/bin/kvarxbr2d", true,
       {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/opt/xbr/bin/kvarxbr2d.in"},
      {"extension replaced", "/opt/xbr/KvarXBR2d.exe", true, {}, "/opt/xbr/KvarXBR2d.in"},
      {"XDG folder", "/usr/bin/kvarxbr2d", false,
       {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/KvarXBR2d/kvarxbr2d.in"},
      {"relative XDG folder ignored", "/usr/bin/kvarxbr2d", false,
       {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
       "/home/u/.config/KvarXBR2d/kvarxbr2d.in"},
      {"empty XDG folder ignored", "/usr/bin/kvarxbr2d", false,
       {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/KvarXBR2d/kvarxbr2d.in"},
      {"no home at all", "/usr/bin/kvarxbr2d", false, {}, "/usr/bin/kvarxbr2d.in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<fs::path> asked;
    // The check records every folder it is asked about. The test can then require exactly one
    // writability query per case, always about the executable's parent folder, whatever the
    // environment holds.
    const WritableCheck writable = [&](const fs::path& folder) {
      asked.push_back(folder);
      return c.writable;
    };
    EXPECT_EQ(SettingsFileLocation(c.exe, Env(c.env), writable), fs::path(c.expect));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], fs::path(c.exe).parent_path());
  }
}

TEST(SettingsLocation, WritableCheckLooksAtTheRealFolder) {
  // The process id in the folder name keeps parallel test runs from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("xbr-loc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_TRUE(FolderIsWritable(dir));
  // A folder that does not exist counts as not writable.
  EXPECT_FALSE(FolderIsWritable(dir / "absent"));
  // Without a third argument the default check is used, and it must accept the freshly created
  // folder, so the file lands beside "prog".
  EXPECT_EQ(SettingsFileLocation(dir / "prog", Env({})), dir / "prog.in");
  fs::remove_all(dir);
  // Only non-emptiness is checked, because the real path depends on where the test binary runs.
  EXPECT_FALSE(CurrentExecutablePath().empty());
}

// ReadInteger accepts surrounding spaces and a leading plus sign. It falls back to the default on
// a fraction, on 99999999999 (above 2147483647), on letters and on empty text. ReadReal accepts a
// comma as the decimal point. It falls back on NaN, on the overflowing 1e999 and on a trailing
// unit such as " m".
TEST(SettingsSection, TypedReadersFallBackOnTextThatDoesNotConvert) {
  IniFile ini = IniFile::Parse(
      "[s]\n"
      "i1=12\ni2= -3 \ni3=12.5\ni4=99999999999\ni5=abc\ni6=\ni7=+4\n"
      "r1=0,5\nr2=1e-3\nr3=nan\nr4=1e999\nr5=2 m\n"
      "b1=1\nb2=0\nb3=TRUE\nb4=false\nb5=yes\nb6=7\n");
  const SettingsSectionReader s(ini, "s");
  EXPECT_EQ(s.ReadInteger("i1", -1), 12);
  EXPECT_EQ(s.ReadInteger("i2", -1), -3);
  EXPECT_EQ(s.ReadInteger("i3", -1), -1);
  EXPECT_EQ(s.ReadInteger("i4", -1), -1);
  EXPECT_EQ(s.ReadInteger("i5", -1), -1);
  EXPECT_EQ(s.ReadInteger("i6", -1), -1);
  EXPECT_EQ(s.ReadInteger("i7", -1), 4);
  EXPECT_EQ(s.ReadInteger("missing", -1), -1);
  EXPECT_EQ(s.ReadReal("r1", -1), 0.5);
  EXPECT_EQ(s.ReadReal("r2", -1), 0.001);
  EXPECT_EQ(s.ReadReal("r3", -1), -1);
  EXPECT_EQ(s.ReadReal("r4", -1), -1);
  EXPECT_EQ(s.ReadReal("r5", -1), -1);
  // "TRUE" reads as true, so letter case is ignored. Unrecognised text such as "yes" returns
  // whichever default is passed, which the two b5 calls show. A nonzero number such as 7 reads as
  // true.
  EXPECT_TRUE(s.ReadBool("b1", false));
  EXPECT_FALSE(s.ReadBool("b2", true));
  EXPECT_TRUE(s.ReadBool("b3", false));
  EXPECT_FALSE(s.ReadBool("b4", true));
  EXPECT_TRUE(s.ReadBool("b5", true));
  EXPECT_FALSE(s.ReadBool("b5", false));
  EXPECT_TRUE(s.ReadBool("b6", false));
}

// Values go through Serialize and Parse and are compared with exact equality. The written text
// must therefore restore each double bit for bit, 1/3 included.
TEST(SettingsSection, WrittenValuesReadBackExactly) {
  IniFile ini;
  SettingsSection s(ini, "KvarXBR2d_ps");
  const std::vector<double> reals = {0.1, 1.0 / 3.0, -2.5e-300, 5000, 1e7};
  for (std::size_t i = 0; i < reals.size(); ++i)
    ASSERT_TRUE(s.WriteReal("r" + std::to_string(i), reals[i]));
  // The smallest 32-bit int is spelled this way because the literal 2147483648 does not fit in
  // int.
  s.WriteInteger("i", -2147483647 - 1);
  s.WriteBool("b", true);
  // Leading and trailing spaces must survive the round trip.
  s.WriteString("t", " kept as is ");

  const IniFile back = IniFile::Parse(ini.Serialize());
  const SettingsSectionReader r(back, "KvarXBR2d_ps");
  for (std::size_t i = 0; i < reals.size(); ++i)
    EXPECT_EQ(r.ReadReal("r" + std::to_string(i), 0), reals[i]);
  EXPECT_EQ(r.ReadInteger("i", 0), -2147483647 - 1);
  EXPECT_TRUE(r.ReadBool("b", false));
  EXPECT_EQ(r.ReadString("t"), " kept as is ");
}

// ------------------------------------------------------------------ section "common"

MainWindowSettings ChangedWindow() {
  // A fixed set of window values, compared field by field after saving and loading.
  MainWindowSettings w;
  w.LastPath = "/surveys/line 7.xbr";
  w.FilterIndex = 3;
  w.VerticalAxisType = 0;
  w.CalcView = 1;
  w.DataQuantity = 1;
  w.DataDisplay = 1;
  w.GraphGrouping = 1;
  w.ModelDisplay = 0;
  w.ModelQuantity = 1;
  return w;
}

InversionSettings ChangedInversion() {
  InversionSettings s;
  s.StopRms = {true, 0.25};
  s.StopReduction = {true, 2.5};
  s.StopIterations = {false, 17};
  s.MinValue = {0.5, -1};
  s.MaxValue = {900, 60};
  s.RobustL1 = false;
  s.UseReference = true;
  s.AutoSwitchElectrodes = false;
  s.InversionStyle = kFocused;
  s.secondaryScheme = true;
  s.InitialDamping = 0.05;
  s.FocusThreshold = 0.3;
  s.FocusSharpness = 0.2;
  s.SmoothnessRatio = 0.5;
  s.Autoex = true;
  return s;
}

TEST(CommonSettings, SavedSettingsComeBackAtTheNextStart) {
  IniFile ini;
  SaveCommonSettings(ini, ChangedWindow(), ChangedInversion());
  // Comparing against an ordered vector pins both the key names and the order in which
  // SaveCommonSettings writes them.
  EXPECT_EQ(ini.Keys("common"),
            (std::vector<std::string>{
                "LastPath", "FilterIndex", "AddDataType", "DataType", "DataPlotType",
                "graphicstype", "VerticalAxisType", "ModelType", "ParameterType", "minRMS",
                "useRms", "RMSred", "UseRMSred", "IterNumb", "UseIterNumb", "minres0", "maxres0",
                "minres1", "maxres1", "robustweights", "startmodelasapriory", "correct",
                "InversionStyle", "SecondaryPotential", "DampingFac", "es", "alfa", "autoex",
                "FlatnessRatio"}));

  // Loading from reparsed text, not from the same IniFile, proves that the serialized form alone
  // carries every value.
  const IniFile back = IniFile::Parse(ini.Serialize());
  MainWindowSettings w;
  InversionSettings s;
  LoadCommonSettings(back, w, s);
  const MainWindowSettings ew = ChangedWindow();
  const InversionSettings es = ChangedInversion();
  EXPECT_EQ(w.LastPath, ew.LastPath);
  EXPECT_EQ(w.FilterIndex, ew.FilterIndex);
  EXPECT_EQ(w.VerticalAxisType, ew.VerticalAxisType);
  EXPECT_EQ(w.CalcView, ew.CalcView);
  EXPECT_EQ(w.DataQuantity, ew.DataQuantity);
  EXPECT_EQ(w.DataDisplay, ew.DataDisplay);
  EXPECT_EQ(w.GraphGrouping, ew.GraphGrouping);
  EXPECT_EQ(w.ModelDisplay, ew.ModelDisplay);
  EXPECT_EQ(w.ModelQuantity, ew.ModelQuantity);
  EXPECT_EQ(s.StopRms.enabled, es.StopRms.enabled);
  EXPECT_EQ(s.StopRms.value, es.StopRms.value);
  EXPECT_EQ(s.StopReduction.enabled, es.StopReduction.enabled);
  EXPECT_EQ(s.StopReduction.value, es.StopReduction.value);
  EXPECT_EQ(s.StopIterations.enabled, es.StopIterations.enabled);
  EXPECT_EQ(s.StopIterations.value, es.StopIterations.value);
  EXPECT_EQ(s.MinValue, es.MinValue);
  EXPECT_EQ(s.MaxValue, es.MaxValue);
  EXPECT_EQ(s.RobustL1, es.RobustL1);
  EXPECT_EQ(s.UseReference, es.UseReference);
  EXPECT_EQ(s.AutoSwitchElectrodes, es.AutoSwitchElectrodes);
  EXPECT_EQ(s.InversionStyle, es.InversionStyle);
  EXPECT_EQ(s.secondaryScheme, es.secondaryScheme);
  EXPECT_EQ(s.InitialDamping, es.InitialDamping);
  EXPECT_EQ(s.FocusSharpness, es.FocusSharpness);
  EXPECT_EQ(s.SmoothnessRatio, es.SmoothnessRatio);
  // Both modes start from the stored threshold, and so does SpareReal2.
  EXPECT_EQ(s.FocusThreshold, 0.3);
  EXPECT_EQ(s.InactiveFocusThreshold, 0.3);
  EXPECT_EQ(s.SpareReal2, 0.3);
  // "autoex" is written but not read.
  EXPECT_EQ(back.ReadString("common", "autoex"), "1");
  EXPECT_FALSE(s.Autoex);
}

// Each damaged or out-of-range key leaves the field as it was. IterNumb=0 keeps 10 and stays
// enabled, maxres0=1e9 keeps 5000, and alfa=2 keeps 0.5. DampingFac=nan and an empty "es" give
// 0.01, and SpareReal2 follows that threshold. "[Common]" still sets robustweights, so the section
// lookup ignores case and a repeated section adds to the first.
TEST(CommonSettings, MissingOrDamagedKeysKeepTheDefaults) {
  const IniFile ini = IniFile::Parse(
      "[common]\n"
      "LastPath=/x.xbr\n"
      "DataType=abc\n"          // not a number
      "DataPlotType=5\n"        // not one of the two displays
      "graphicstype=\n"
      "minRMS=0,5\n"            // comma decimal point, in range
      "IterNumb=0\n"            // below 1
      "UseIterNumb=maybe\n"
      "maxres0=1e9\n"           // above 1e7
      "minres1=-5\n"            // polarizability minimum has no lower bound
      "InversionStyle=7\n"
      "DampingFac=nan\n"
      "es=\n"
      "alfa=2\n"                // above 1
      "FlatnessRatio=0.05\n"    // below 0.1
      "[Common]\n"
      "robustweights=0\n");     // a repeated section still counts
  MainWindowSettings w;
  InversionSettings s;
  LoadCommonSettings(ini, w, s);
  const MainWindowSettings dw;
  const InversionSettings ds;
  EXPECT_EQ(w.LastPath, "/x.xbr");
  EXPECT_EQ(w.DataQuantity, dw.DataQuantity);
  EXPECT_EQ(w.DataDisplay, dw.DataDisplay);
  EXPECT_EQ(w.GraphGrouping, dw.GraphGrouping);
  EXPECT_EQ(w.VerticalAxisType, 1);
  EXPECT_EQ(w.ModelDisplay, 1);
  EXPECT_EQ(s.StopRms.value, 0.5);
  EXPECT_EQ(s.StopIterations.value, 10);
  EXPECT_TRUE(s.StopIterations.enabled);
  EXPECT_EQ(s.MaxValue[0], 5000);
  EXPECT_EQ(s.MinValue[1], -5);
  EXPECT_EQ(s.InversionStyle, ds.InversionStyle);
  EXPECT_EQ(s.InitialDamping, 0.01);
  EXPECT_EQ(s.FocusThreshold, 0.01);
  EXPECT_EQ(s.SpareReal2, 0.01);
  EXPECT_EQ(s.FocusSharpness, 0.5);
  EXPECT_EQ(s.SmoothnessRatio, 1.0);
  EXPECT_FALSE(s.RobustL1);
}

TEST(SettingsStore, CreatesItsFolderAndReadsItsFileBack) {
  const fs::path dir = fs::temp_directory_path() / ("xbr-store-" + std::to_string(::getpid()));
  // Clearing first means a folder left by an earlier run with the same process id cannot make the
  // first Load succeed.
  fs::remove_all(dir);
  const fs::path file = dir / "KvarXBR2d" / "kvarxbr2d.in";

  // Loading a missing file fails, but section reads still work and return their defaults.
  SettingsStore missing(file);
  std::string error;
  EXPECT_FALSE(missing.Load(&error));
  EXPECT_EQ(missing.Section("common").ReadInteger("ModelType", 1), 1);

  SettingsStore store(file);
  // A section name full of backslashes is stored and read back as plain text.
  store.Section("\\Software\\KvarXBR2d\\ModelSection").WriteInteger("Palette", 4);
  SaveCommonSettings(store.Ini(), ChangedWindow(), ChangedInversion());
  // Save has to create both missing folder levels before writing the file.
  ASSERT_TRUE(store.Save(&error)) << error;

  SettingsStore reread(file);
  ASSERT_TRUE(reread.Load(&error)) << error;
  EXPECT_EQ(reread.Section("\\Software\\KvarXBR2d\\ModelSection").ReadInteger("Palette", 0), 4);
  // Reloading and reserializing gives the same text, so nothing in the file is lost or reordered
  // by a load.
  EXPECT_EQ(reread.Ini().Serialize(), store.Ini().Serialize());
  fs::remove_all(dir);
}

// ------------------------------------------------------------------ recent files

TEST(RecentFiles, NewPathsShiftTheListAndKnownOnesChangeNothing) {
  // The capacity is 3. Entries are always padded with "" to full length and listed newest first.
  RecentFiles list(3);
  EXPECT_TRUE(list.Add("/a.xbr"));
  EXPECT_TRUE(list.Add("/b.xbr"));
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/b.xbr", "/a.xbr", ""}));
  EXPECT_TRUE(list.Add("/c.xbr"));
  EXPECT_TRUE(list.Add("/d.xbr"));  // "/a.xbr" drops off the end
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/d.xbr", "/c.xbr", "/b.xbr"}));
  // Add returns false and changes nothing for a path already listed or for empty text.
  EXPECT_FALSE(list.Add("/b.xbr"));  // already an entry, even the oldest: no reordering
  EXPECT_FALSE(list.Add(""));
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/d.xbr", "/c.xbr", "/b.xbr"}));
}

TEST(RecentFiles, StoredUnderNumberedKeysOfFileOpen) {
  // Keys "1" to "5" fill positions in order, and an empty value stays as a gap in its slot.
  IniFile ini = IniFile::Parse("[FileOpen]\n1=/one.xbr\n2=/two.xbr\n3=\n4=/four.xbr\n5=/five.xbr\n");
  RecentFiles list(5);
  list.Load(ini);
  EXPECT_EQ(list.Entries(),
            (std::vector<std::string>{"/one.xbr", "/two.xbr", "", "/four.xbr", "/five.xbr"}));

  // A shorter list removes the keys beyond it.
  list.SetNumbers(2);
  // With room for two, the new path goes first and only "/one.xbr" remains from the loaded list.
  // Save then writes exactly keys 1 and 2.
  list.Add("/new.xbr");
  list.Save(ini);
  EXPECT_EQ(ini.Entries("FileOpen"),
            (std::vector<std::pair<std::string, std::string>>{{"1", "/new.xbr"},
                                                              {"2", "/one.xbr"}}));

  // A longer one writes empty keys for the new entries.
  list.SetNumbers(4);
  // Growing back to four pads with "". Paths dropped by the shorter list, such as "/two.xbr", do
  // not return, as the reread shows.
  list.Save(ini);
  EXPECT_EQ(ini.Keys("FileOpen"), (std::vector<std::string>{"1", "2", "3", "4"}));
  RecentFiles reread(4);
  reread.Load(IniFile::Parse(ini.Serialize()));
  EXPECT_EQ(reread.Entries(), (std::vector<std::string>{"/new.xbr", "/one.xbr", "", ""}));
}

}  // namespace
}  // namespace xbr
