// KvarXBR2D desktop program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("KvarXBR2D");
  QMainWindow w;
  w.setWindowTitle("KvarXBR2D");
  w.show();
  return app.exec();
}
