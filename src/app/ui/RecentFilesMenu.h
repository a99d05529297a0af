// The recent-files list of the File menu: keeps RecentFiles in step with the
// "Recent" submenu, whose items open their path through OnAction.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "data/SettingsFile.h"

class QMenu;

namespace xbr {

class TFileMenuOpens : public QObject {
  Q_OBJECT
 public:
  TFileMenuOpens(QMenu* menu, QObject* parent = nullptr);

  RecentFiles& Files() { return files_; }
  const RecentFiles& Files() const { return files_; }
  QMenu* Menus() const { return menu_; }
  int MenuIndex = 0;

  void SetNumbers(int numbers);
  // Puts the path first unless it is already listed; rebuilds the menu.
  void Add(const QString& path);
  void Load(const IniFile& ini);
  void Save(IniFile& ini) const { files_.Save(ini); }
  // Removes the items it created before and creates one per non-empty entry
  // j, named "FileOpen<j>", captioned with the path.
  void Rebuild();

  std::function<void(const QString& path)> OnAction;

 private:
  QMenu* menu_;
  RecentFiles files_;
};

}  // namespace xbr
