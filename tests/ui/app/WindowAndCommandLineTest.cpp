// The window and xbr2d decide the scheme, the mesh and the electrodes' depths
// by the same rules: on a survey whose topography has only two points (where
// the two once disagreed) they calculate the same resistances.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "../../app/Xbr2dRunner.h"
#include "app/ui/MainWindow.h"

namespace xbr {
namespace {

TEST(WindowAndCommandLine, SameResistancesOnATwoPointTopography) {
  QTemporaryDir dir;
  // The sloping example with its topography cut to its two end points.
  QFile in(QString(XBR_SOURCE_DIR) + "/examples/slope-with-model.xbr");
  ASSERT_TRUE(in.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
  const int topo = static_cast<int>(lines.indexOf("topo"));
  const int model = static_cast<int>(lines.indexOf("model"));
  ASSERT_GT(topo, 0);
  ASSERT_GT(model, topo + 3);
  const QString first = lines[topo + 1], last = lines[model - 1];
  lines.erase(lines.begin() + topo + 1, lines.begin() + model);
  lines.insert(topo + 1, last);
  lines.insert(topo + 1, first);
  const QString path = dir.filePath("two-point-topography.xbr");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
  out.write(lines.join('\n').toUtf8());
  out.close();

  MainFormOptions options;
  options.settingsPath = dir.filePath("kvarxbr2d.in");
  TMainForm window(options);
  QStringList messages;
  window.Inform = [&](const QString& text) { messages << text; };
  window.Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
  QSignalSpy done(&window, &TMainForm::calculationFinished);
  ASSERT_TRUE(window.OpenData(path)) << messages.join('\n').toStdString();
  ASSERT_TRUE(done.count() > 0 || done.wait(60000));
  ASSERT_TRUE(window.Dataset().HasCalculated);
  ASSERT_EQ(window.Section().TopoX.Length(), 2);

  const test::CliRun cli = test::RunXbr2d("forward \"" + path.toStdString() + "\" --table");
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::istringstream table(cli.out);
  std::string header;
  std::getline(table, header);
  std::vector<double> fromCli;
  for (std::string line; std::getline(table, line);) {
    std::istringstream row(line);
    double v[11];
    int n = 0;
    while (n < 11 && row >> v[n]) ++n;
    if (n == 11) fromCli.push_back(v[9]);
  }
  std::vector<double> fromWindow;
  for (const source& s : window.Dataset().Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) fromWindow.push_back(s.resCalc[r]);
  ASSERT_EQ(fromWindow.size(), fromCli.size());
  for (std::size_t i = 0; i < fromCli.size(); ++i)
    EXPECT_NEAR(fromWindow[i], fromCli[i], 1e-6 * std::fabs(fromCli[i]) + 1e-12) << "measurement " << i;
}

}  // namespace
}  // namespace xbr
