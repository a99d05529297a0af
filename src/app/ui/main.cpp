// KvarXBR2D desktop program.
//
//   kvarxbr2d [FILE.xbr]
//   kvarxbr2d --screenshot OUT.png [--invert] FILE.xbr
//
// The screenshot mode opens the file (a survey without a stored model gets the
// mesh constructor's layout without showing it), waits for the first
// calculation (and for a whole inversion with --invert), writes a PNG of the
// main window and exits. It uses a settings file of its own in the system's
// temporary folder, so it neither reads nor changes the user's settings.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

#include "app/ui/MainWindow.h"
#include "dialogs/ui/MeshConstructorDialog.h"

namespace {

int RunScreenshot(xbr::TMainForm& window, const QString& out, bool invert, const QString& file) {
  window.RunMeshConstructor = [](xbr::TModConstr&) { return true; };
  window.Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
  window.Inform = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  window.resize(1500, 820);
  window.show();
  auto finish = [&window, out] {
    // Let the last repaint happen before the window is grabbed.
    QTimer::singleShot(300, &window, [&window, out] {
      const bool ok = window.grab().save(out, "PNG");
      std::fprintf(ok ? stdout : stderr, ok ? "screenshot: %s\n" : "cannot write %s\n", qPrintable(out));
      QCoreApplication::exit(ok ? 0 : 3);
    });
  };
  QObject::connect(&window, &xbr::TMainForm::calculationFinished, &window,
                   [&window, invert, finish](bool) {
                     static bool first = true;
                     if (invert && first) {
                       first = false;
                       QTimer::singleShot(0, &window, [&window] { window.SpeedButton6Click(); });
                       return;
                     }
                     finish();
                   });
  QTimer::singleShot(0, &window, [&window, file] {
    if (!window.OpenData(file)) QCoreApplication::exit(2);
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("KvarXBR2D");

  QStringList files;
  QString screenshot, settings;
  bool invert = false;
  const QStringList args = QApplication::arguments().mid(1);
  for (int k = 0; k < args.size(); ++k) {
    if (args[k] == "--screenshot" && k + 1 < args.size()) {
      screenshot = args[++k];
    } else if (args[k] == "--settings" && k + 1 < args.size()) {
      settings = args[++k];
    } else if (args[k] == "--invert") {
      invert = true;
    } else {
      files << args[k];
    }
  }

  xbr::MainFormOptions options;
  options.settingsPath = settings;
  if (!screenshot.isEmpty() && settings.isEmpty())
    options.settingsPath = QDir::temp().filePath("kvarxbr2d-screenshot.in");
  xbr::TMainForm window(options);

  if (!screenshot.isEmpty()) {
    if (files.size() != 1) {
      std::fprintf(stderr, "usage: kvarxbr2d --screenshot OUT.png [--invert] FILE.xbr\n");
      return 1;
    }
    return RunScreenshot(window, screenshot, invert, files.front());
  }

  window.show();
  // The command-line file is opened one tick after start.
  QTimer::singleShot(100, &window, [&window, files] { window.CommandLineOpen(files); });
  return QApplication::exec();
}
