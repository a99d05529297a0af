/*
 * Keeps the File menu's recent-file items in step with a RecentFiles list. SetNumbers and Load
 * always rebuild the items, and Add rebuilds them only when the list reports a change. Rebuild
 * replaces the items and wires each one to OnAction, passing its caption as the path.
 */
#include "app/ui/RecentFilesMenu.h"

#include <QAction>
#include <QMenu>

namespace xbr {

TFileMenuOpens::TFileMenuOpens(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu), files_(4) {}

void TFileMenuOpens::SetNumbers(int numbers) {
  files_.SetNumbers(numbers);
  Rebuild();
}

void TFileMenuOpens::Add(const QString& path) {
  if (files_.Add(path.toStdString())) Rebuild();
}

void TFileMenuOpens::Load(const IniFile& ini) {
  files_.Load(ini);
  Rebuild();
}

void TFileMenuOpens::Rebuild() {
  // Only items named with the "FileOpen" prefix are removed, so the menu's other actions stay.
  // deleteLater defers destruction until control returns to the event loop.
  for (QAction* a : menu_->actions())
    if (a->objectName().startsWith("FileOpen")) {
      menu_->removeAction(a);
      a->deleteLater();
    }
  const auto& entries = files_.Entries();
  // j counts entries from 1 and still advances past skipped empty entries. The names therefore
  // follow entry positions and can have gaps.
  for (int j = 1; j <= static_cast<int>(entries.size()); ++j) {
    const QString path = QString::fromStdString(entries[j - 1]);
    if (path.isEmpty()) continue;
    auto* action = new QAction(path, menu_);
    action->setObjectName(QString("FileOpen%1").arg(j));
    connect(action, &QAction::triggered, this, [this, action] {
      if (OnAction) OnAction(action->text());
    });
    // The list is read again on every pass, so items inserted earlier count. With MenuIndex 3,
    // entry 1 goes before index 3 and entry 2 before index 4, keeping the entries in list order.
    const auto existing = menu_->actions();
    const int position = j - 1 + MenuIndex;
    if (position < existing.size())
      menu_->insertAction(existing[position], action);
    else
      menu_->addAction(action);
  }
}

}  // namespace xbr
