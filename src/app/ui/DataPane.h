// A data pane of the main window: apparent resistivities (or polarizabilities)
// of the current profile plotted against the measurement number, observed
// values as points and calculated values as a line.
#pragma once

#include <qcustomplot.h>

#include "data/SurveyDataset.h"

namespace xbr {

class DataPane : public QCustomPlot {
  Q_OBJECT
 public:
  DataPane(const QString& title, bool calculated, QWidget* parent = nullptr);

  // Refills the curves from the dataset; `calculated` panes need HasCalculated.
  void ShowData(const SurveyDataset& ds);
  void Clear();
  int PointCount() const;

 private:
  bool calculated_;
  QCPTextElement* title_;
};

}  // namespace xbr
