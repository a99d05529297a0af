// The "Mesh constructor" window: lets the user choose how the column and row
// boundaries of a new model are laid out from the survey's electrode positions.
// The layout rules, the field texts and the validation live in
// model/ModelConstruct; this window only shows them and writes entries back.
#pragma once

#include <QDialog>

#include "base/DynArray.h"
#include "model/ModelConstruct.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace xbr {

class SurveyDataset;
class TTModelSection2d;

class TModConstr : public QDialog {
  Q_OBJECT
 public:
  explicit TModConstr(QWidget* parent = nullptr);

  // Copies the survey's positions, prepares the settings for a new survey
  // (existingModel == nullptr or newSurvey) or from the existing model's
  // XNodes/ZNodes, takes the two start values, shows the polarizability field
  // only when ds.HasEta and fills the fields.
  void Prepare(const SurveyDataset& ds, const TTModelSection2d* existingModel, bool newSurvey,
               double startResistivity, double startPolarizability);

  // Shows the window modally. On close builds the result. True when the result
  // must be applied: closed with "Apply", or a new survey however it closed,
  // and the layout could be built (Result().Valid()).
  bool Run();

  const MeshSettings& Settings() const { return settings_; }
  const MeshLayout& Result() const { return result_; }
  double StartResistivity() const { return settings_.StartResistivity; }
  double StartPolarizability() const { return settings_.StartPolarizability; }
  const arofdoubleM& SurveyXNodes() const { return surveyX_; }
  const arofdoubleM& SurveyZNodes() const { return surveyZ_; }
  // True when the window was closed with "Apply" (reset by Prepare).
  bool AppliedByButton() const { return applied_; }

 private:
  // The widgets of one direction's group. A direction shows either the
  // intermediate-node layout (read-only node count, integer 0..20 field,
  // "Regular mesh") or the geometric one (editable start step, node count and
  // factor); both sets of editors exist and the unused ones are hidden.
  struct AxisWidgets {
    QGroupBox* group = nullptr;
    QLabel* minimumLabel = nullptr;
    QLineEdit* minimum = nullptr;  // first position, or the start step
    QLabel* maximumLabel = nullptr;
    QLineEdit* maximum = nullptr;
    QLabel* nodesLabel = nullptr;
    QLineEdit* nodesText = nullptr;  // intermediate layout: computed count
    QSpinBox* nodeCount = nullptr;   // geometric layout: 1..5000
    QLabel* intermediateLabel = nullptr;
    QSpinBox* intermediate = nullptr;  // intermediate layout: 0..20
    QLineEdit* factor = nullptr;       // geometric layout: 0.8..5
    QCheckBox* regular = nullptr;
  };

  AxisWidgets& Axis(MeshAxis a) { return a == MeshAxis::X ? x_ : z_; }
  const arofdoubleM& Positions(MeshAxis a) const { return a == MeshAxis::X ? surveyX_ : surveyZ_; }
  QGroupBox* MakeAxisGroup(MeshAxis a, const QString& title);
  // Shows the settings in every field; `keep` (the editor being typed in) keeps its text.
  void FillFields(const QWidget* keep = nullptr);
  void FillAxis(MeshAxis a, const QWidget* keep);
  void CommitStartStep(MeshAxis a);
  void CommitFactor(MeshAxis a);
  void CommitStartValue(bool polarizability);
  // Takes over entries still being typed when the window closes.
  void CommitPendingEdits();

  MeshSettings settings_;
  MeshLayout result_;
  arofdoubleM surveyX_, surveyZ_;
  bool newSurvey_ = false;
  bool applied_ = false;

  AxisWidgets x_, z_;
  QLineEdit* startResistivity_ = nullptr;
  QLabel* startPolarizabilityLabel_ = nullptr;
  QLineEdit* startPolarizability_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace xbr
