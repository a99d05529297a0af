// KvarXBR2D desktop program.
//
//   kvarxbr2d [FILE.xbr]
//   kvarxbr2d --screenshot OUT.png [--invert] [--graphs] [--polarizability] [--contour]
//             [--setup-dialog | --import MODELFILE] FILE.xbr
//   kvarxbr2d --bench-redraw [--repeat N] FILE.xbr   (data panes and model section)
//
// The screenshot mode opens the file (a survey without a stored model gets the
// mesh constructor's layout without showing it), waits for the first
// calculation (and for a whole inversion with --invert), then optionally
// switches to polarizability mode (--polarizability, after the calculation
// that switch needs), to the graphics-plot display (--graphs) and to the
// model contour pane (--contour), writes a PNG of the main window and exits.
// With --setup-dialog the program setup dialog is opened (without blocking)
// and grabbed instead; with --import the model file is imported and its first
// imported-model window is grabbed.
// It uses a settings file of its own in the system's temporary folder, so it
// neither reads nor changes the user's settings.
//
// --bench-redraw opens the file the same way and then times N refills of the
// observed and the calculated data pane (node values, levels, picture) and N
// pointer moves over them, printing the figures.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/ui/DataViews.h"
#include "app/ui/MainWindow.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "dialogs/ui/ProgramSetupDialog.h"
#include "model/EditTools.h"
#include "model/Section2D.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/ImportedModelWindow.h"

namespace {

struct ScreenshotOptions {
  bool invert = false;
  bool graphs = false;
  bool polarizability = false;
  bool contour = false;
  bool setupDialog = false;
  QString importFile;
  int repeat = 10;
};

void Prepare(xbr::TMainForm& window) {
  window.RunMeshConstructor = [](xbr::TModConstr&) { return true; };
  window.Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
  window.Inform = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
  window.resize(1500, 820);
  window.show();
}

int RunScreenshot(xbr::TMainForm& window, const QString& out, const ScreenshotOptions& options,
                  const QString& file) {
  Prepare(window);
  auto finish = [&window, out, options] {
    QWidget* target = &window;
    if (options.setupDialog) {
      xbr::TSetupForm* setup = window.SetupForm();
      setup->Attach(window.Settings(), window.Section(), window.Dataset().ParameterMode,
                    window.Dataset().HasObserved, window.Dataset().DataRows.Length());
      setup->LoadControls();
      setup->show();
      target = setup;
    } else if (!options.importFile.isEmpty()) {
      if (!window.ImportFile(options.importFile) || window.ImportedWindows().empty()) {
        std::fprintf(stderr, "cannot import %s\n", qPrintable(options.importFile));
        QCoreApplication::exit(5);
        return;
      }
      target = window.ImportedWindows().front();
    }
    // Let the last repaint happen before the window is grabbed.
    QTimer::singleShot(300, &window, [target, out] {
      const bool ok = target->grab().save(out, "PNG");
      std::fprintf(ok ? stdout : stderr, ok ? "screenshot: %s\n" : "cannot write %s\n", qPrintable(out));
      QCoreApplication::exit(ok ? 0 : 3);
    });
  };
  // Each calculation that ends moves on to the next step; a step that starts
  // another calculation waits for it.
  auto inverted = std::make_shared<bool>(!options.invert);
  QObject::connect(&window, &xbr::TMainForm::calculationFinished, &window,
                   [&window, options, finish, inverted](bool) {
                     QTimer::singleShot(0, &window, [&window, options, finish, inverted] {
                       if (window.Busy()) return;
                       if (!*inverted) {
                         *inverted = true;
                         window.SpeedButton6Click();
                         return;
                       }
                       if (options.polarizability && window.Dataset().ParameterMode == 0) {
                         if (!window.SwitchMode(1)) {
                           std::fprintf(stderr, "the survey has no polarizability data\n");
                           QCoreApplication::exit(4);
                           return;
                         }
                         if (window.Busy()) return;  // a forward calculation runs first
                       }
                       if (options.graphs) window.Views()->SetDataDisplay(1);
                       if (options.contour) window.Views()->SetModelDisplay(0);
                       finish();
                     });
                   });
  QTimer::singleShot(0, &window, [&window, file] {
    if (!window.OpenData(file)) QCoreApplication::exit(2);
  });
  return QApplication::exec();
}

// Redraws of the model section on a 200 x 100-cell model: the whole picture,
// and a column boundary dragged with the pointer (each step redraws the two
// columns beside it and repaints the model layer).
void BenchModelSection(int repeat) {
  xbr::TTModelSection2d section;
  xbr::arofdoubleM x, z;
  for (int k = 0; k <= 200; ++k) x.push_back(k);
  for (int k = 0; k <= 100; ++k) z.push_back(0.5 * k);
  if (!section.Initialise(x, z, xbr::arofcomplexM(), 100.0)) return;
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 100; ++j) section.SetCellValue(i, j, 10.0 + (i * 7 + j * 13) % 990);
  xbr::ModelSectionView view;
  view.resize(1200, 700);
  view.SetSection(&section);
  view.show();
  QCoreApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  for (int k = 0; k < repeat; ++k) {
    view.RedrawAll();
    view.replot();
  }
  std::printf("model section 200 x 100 cells, plot %dx%d: full redraw %.1f ms\n", view.PlotRect().width(),
              view.PlotRect().height(), timer.nsecsElapsed() / 1e6 / repeat);

  view.Editor()->SetToolMode(xbr::ToolResizeBoundary);
  const xbr::PixelMapping m = view.PictureMapping();
  const auto at = [&](double wx, double wy) {
    return QPointF(view.PlotRect().topLeft()) + QPointF(m.xOffset + m.xScale * wx, m.yOffset + m.yScale * wy);
  };
  const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &e);
  };
  send(QEvent::MouseMove, at(100, 25.25), Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, at(100, 25.25), Qt::LeftButton, Qt::LeftButton);
  const int steps = 60;
  timer.start();
  for (int k = 1; k <= steps; ++k) {
    send(QEvent::MouseMove, at(100 + 0.8 * std::sin(k * 0.3), 25.25), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();  // the queued repaint of the model layer
  }
  const double perStep = timer.nsecsElapsed() / 1e6 / steps;
  send(QEvent::MouseButtonRelease, at(100.5, 25.25), Qt::LeftButton, Qt::NoButton);
  std::printf("boundary drag: %.2f ms per step (%.0f steps per second), boundary %s\n", perStep, 1000.0 / perStep,
              section.XNodes[100] != 100.0 ? "moved" : "NOT moved");
}

int RunBenchRedraw(xbr::TMainForm& window, const ScreenshotOptions& options, const QString& file) {
  Prepare(window);
  QObject::connect(&window, &xbr::TMainForm::calculationFinished, &window, [&window, options](bool) {
    QTimer::singleShot(0, &window, [&window, options] {
      xbr::DataViews& views = *window.Views();
      QCoreApplication::processEvents();
      const int n = std::max(1, options.repeat);
      std::printf("measurements: %d, image nodes: %d x %d\n", window.Dataset().MeasurementCount(),
                  window.Dataset().CrossholeWeights.NodeX.Length(), window.Dataset().CrossholeWeights.NodeZ.Length());
      for (bool observed : {true, false}) {
        xbr::TPseudoSection2d* pane = observed ? views.PseudoSection2d1 : views.PseudoSection2d2;
        QElapsedTimer timer;
        double worst = 0, total = 0;
        for (int k = 0; k < n; ++k) {
          timer.start();
          views.ShowData(observed);
          pane->repaint();  // the picture is stretched onto the screen
          const double ms = timer.nsecsElapsed() / 1e6;
          worst = std::max(worst, ms);
          total += ms;
        }
        std::printf("%s pane redraw: mean %.1f ms, worst %.1f ms over %d\n", observed ? "observed" : "calculated",
                    total / n, worst, n);
      }
      const int fills = views.FillCount();
      QElapsedTimer timer;
      timer.start();
      xbr::TPseudoSection2d* pane = views.PseudoSection2d1;
      for (int k = 0; k < 200; ++k) {
        const QPointF at(pane->width() * (0.2 + 0.6 * (k % 20) / 20.0), pane->height() * 0.5);
        QMouseEvent move(QEvent::MouseMove, at, pane->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &move);
      }
      QCoreApplication::processEvents();
      std::printf("200 pointer moves: %.1f ms, refills during them: %d\n", timer.nsecsElapsed() / 1e6,
                  views.FillCount() - fills);
      BenchModelSection(n);
      QCoreApplication::exit(0);
    });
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
  ScreenshotOptions shot;
  bool bench = false;
  const QStringList args = QApplication::arguments().mid(1);
  for (int k = 0; k < args.size(); ++k) {
    if (args[k] == "--screenshot" && k + 1 < args.size()) {
      screenshot = args[++k];
    } else if (args[k] == "--settings" && k + 1 < args.size()) {
      settings = args[++k];
    } else if (args[k] == "--invert") {
      shot.invert = true;
    } else if (args[k] == "--graphs") {
      shot.graphs = true;
    } else if (args[k] == "--polarizability") {
      shot.polarizability = true;
    } else if (args[k] == "--contour") {
      shot.contour = true;
    } else if (args[k] == "--setup-dialog") {
      shot.setupDialog = true;
    } else if (args[k] == "--import" && k + 1 < args.size()) {
      shot.importFile = args[++k];
    } else if (args[k] == "--bench-redraw") {
      bench = true;
    } else if (args[k] == "--repeat" && k + 1 < args.size()) {
      shot.repeat = args[++k].toInt();
    } else {
      files << args[k];
    }
  }

  xbr::MainFormOptions options;
  options.settingsPath = settings;
  if ((bench || !screenshot.isEmpty()) && settings.isEmpty())
    options.settingsPath = QDir::temp().filePath("kvarxbr2d-screenshot.in");
  xbr::TMainForm window(options);

  if (bench) {
    if (files.size() != 1) {
      std::fprintf(stderr, "usage: kvarxbr2d --bench-redraw [--repeat N] FILE.xbr\n");
      return 1;
    }
    return RunBenchRedraw(window, shot, files.front());
  }
  if (!screenshot.isEmpty()) {
    if (files.size() != 1) {
      std::fprintf(stderr,
                   "usage: kvarxbr2d --screenshot OUT.png [--invert] [--graphs] [--polarizability] [--contour] "
                   "[--setup-dialog | --import MODELFILE] FILE.xbr\n");
      return 1;
    }
    return RunScreenshot(window, screenshot, shot, files.front());
  }

  window.show();
  // The command-line file is opened one tick after start.
  QTimer::singleShot(100, &window, [&window, files] { window.CommandLineOpen(files); });
  return QApplication::exec();
}
