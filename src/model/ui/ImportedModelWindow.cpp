/*
 * Shows one imported parameter as a read-only model section in a tool window that stays on top and
 * deletes itself when closed. Load builds a fresh section from the model's nodes, topography and
 * fixed flags and the parameter's values and colour range. Only after every step succeeds does it
 * swap the section into the view. FollowPointer highlights the cell under a position, and
 * OpenImportedModelWindows opens one window per parameter, keeping those that loaded.
 */
#include "model/ui/ImportedModelWindow.h"

#include <QVBoxLayout>

#include "model/ui/ModelSectionView.h"

namespace xbr {

TImpform::TImpform(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  resize(520, 360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ModelSectionView(this);
  view_->yAxis->setLabel("z");
  layout->addWidget(view_);
}

TImpform::~TImpform() {
  // section_ is destroyed before QWidget deletes the child view, so the view is detached from it
  // first.
  if (view_) view_->SetSection(nullptr);
}

bool TImpform::Load(const ImportedModel& model, const ImportedParameter& parameter) {
  TTModelSection2d fresh;
  fresh.TopoCoefficient = model.TopoCoefficient;
  // A zero StartValue counts as unset and falls back to the section's default HalfSpace.
  const double start = parameter.StartValue != 0.0 ? parameter.StartValue : fresh.HalfSpace;
  if (!fresh.Initialise(model.XNodes, model.ZNodes, model.Topography, start)) return false;
  fresh.TopoCoefficient = model.TopoCoefficient;
  fresh.Scale.ScaleMode = static_cast<std::uint8_t>(parameter.ScaleMode);
  // The range is taken only when min is below max; equal or reversed bounds keep the defaults.
  if (parameter.ColourMin < parameter.ColourMax) {
    fresh.Scale.ColourMin = parameter.ColourMin;
    fresh.Scale.ColourMax = parameter.ColourMax;
    fresh.Scale.SetColourRange(parameter.ColourMin, parameter.ColourMax);
  }
  if (!fresh.LoadValues(parameter.Values)) return false;
  // Fixed flags are copied only when their shape matches the cell grid; otherwise they stay as
  // Initialise left them.
  if (HasShape(model.Fixed, fresh.LastCol + 1, fresh.LastRow + 1))
    for (int i = 0; i <= fresh.LastCol; ++i)
      for (int j = 0; j <= fresh.LastRow; ++j) fresh.Fixed[i][j] = model.Fixed[i][j];
  fresh.Display.UnitLabel = parameter.Caption;
  fresh.ReadOnly = true;

  // The view lets go of section_ before it is overwritten, so it never points at a section being
  // replaced.
  view_->SetSection(nullptr);
  section_ = std::move(fresh);
  view_->SetSection(&section_);
  setWindowTitle(QString::fromStdString(model.Title));
  view_->RedrawAll();
  return true;
}

void TImpform::FollowPointer(double x, double plottedDepth) {
  const auto cell = section_.CellAt(x, plottedDepth);
  // Without a cell, (-1, -1) is passed, which names no cell.
  if (cell)
    view_->HighlightCell(cell->x, cell->y, true);
  else
    view_->HighlightCell(-1, -1, true);
}

std::vector<TImpform*> OpenImportedModelWindows(const ImportedModel& model, QWidget* parent) {
  std::vector<TImpform*> windows;
  const auto open = [&](const ImportedParameter& parameter) {
    auto* window = new TImpform(parent);
    if (!window->Load(model, parameter)) {
      // A window that fails to load is deleted and left out of the result.
      delete window;
      return;
    }
    window->show();
    windows.push_back(window);
  };
  open(model.First);
  // The second parameter is optional, so one or two windows are returned, fewer if loads fail.
  if (model.Second) open(*model.Second);
  return windows;
}

}  // namespace xbr
