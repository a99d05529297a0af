// The imported-model window: a read-only model section showing one parameter
// of a model imported from another file, beside the model being interpreted.
// The window follows the pointer of the main model section, highlighting the
// cell under the same position.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "data/ModelImport.h"
#include "model/Section2D.h"

namespace xbr {

class ModelSectionView;

class TImpform : public QWidget {
  Q_OBJECT
 public:
  explicit TImpform(QWidget* parent = nullptr);
  ~TImpform() override;

  // Initialises the read-only section from the model's grid, topography and
  // the parameter's values, range, scale and caption; the fixed flags come
  // from the model. False (window unchanged) when the section refuses them.
  bool Load(const ImportedModel& model, const ImportedParameter& parameter);

  // Highlights the cell of this section under world point (x, plotted depth),
  // the position the main section's pointer is on; outside the grid the
  // highlight goes.
  void FollowPointer(double x, double plottedDepth);

  TTModelSection2d& Section() { return section_; }
  ModelSectionView* View() const { return view_; }

 private:
  TTModelSection2d section_;
  ModelSectionView* view_ = nullptr;
};

// Opens one window per parameter of the model (titled with its path) and
// shows them. Returns the windows (owned by `parent`), empty when none could
// be initialised.
std::vector<TImpform*> OpenImportedModelWindows(const ImportedModel& model, QWidget* parent);

}  // namespace xbr
