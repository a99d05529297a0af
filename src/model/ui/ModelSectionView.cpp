// Model section chart: cached model picture, colour bar, electrodes, menus.
#include "model/ui/ModelSectionView.h"

#include "model/PictureFit.h"
#include "views/ui/RangeMarks.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "base/Supermath2d.h"
#include "base/SurveyTypes.h"
#include "model/ColourScale.h"
#include "model/Section2D.h"
#include "model/SectionRaster.h"
#include "model/ui/ModelEditor.h"
#include "views/ui/MarkupPainter.h"

namespace xbr {

namespace {

constexpr int kBarOffset = 10;  // gap between the plot rectangle and the colour bar
// Width of the colour bar in pixels, and of the gradient strip image drawn into it.
constexpr int kBarWidth = 15;
constexpr int kLabelGap = 5;    // bar to label text (a 3-pixel tick lies in between)
constexpr int kEdgeGap = 2;     // kept free at the widget's edges

// Qt's image routines leave the upper halves of the AVX registers in use, and
// until they are cleared every SSE instruction of the plain C++ code that runs
// next (the rasteriser, its logarithms) pays a state-transition penalty: a
// full redraw measured about six times slower. Clearing them before each
// raster pass costs nothing.
void ClearUpperVectorState() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  // static, so the CPU feature test runs only once.
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

QString Num(double v) { return QString::fromStdString(FormatReal(0, true, v)); }

// Halves round upwards: 2.5 → 3, −2.5 → −2.
int RoundInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The image's pixels are exposed as 32-bit words; stride is in pixels, not bytes. A null image
// gives a default canvas.
PixelCanvas CanvasOf(QImage& image) {
  PixelCanvas c;
  if (image.isNull()) return c;
  c.bits = reinterpret_cast<std::uint32_t*>(image.bits());
  c.width = image.width();
  c.height = image.height();
  c.stride = image.bytesPerLine() / 4;
  return c;
}

// The increase is in the font's own unit: a pixel-sized font grows by 4/3 pixel per point, so 2
// points add 3 pixels.
QFont EnlargedFont(const QFont& font, int points) {
  QFont big = font;
  if (font.pointSizeF() > 0)
    big.setPointSizeF(font.pointSizeF() + points);
  else if (font.pixelSize() > 0)
    big.setPixelSize(font.pixelSize() + RoundInt(points * 4.0 / 3.0));
  return big;
}

// Text of the cursor value under the bar: no decimals from 10 upwards.
QString CursorText(double v) {
  // 12.34 shows as "12"; values below 10 go through Num.
  if (v >= 10.0) return QString::number(v, 'f', 0);
  return Num(v);
}

// Three significant digits, without an exponent between 1e-3 and 1e6.
QString Significant(double v) {
  // Zero prints "0"; NaN and infinities print as QString::number gives them.
  if (v == 0.0 || !std::isfinite(v)) return v == 0.0 ? QStringLiteral("0") : QString::number(v);
  const QString sign = v < 0 ? QStringLiteral("-") : QString();
  const double a = std::fabs(v);
  // e is the decimal exponent: 0.0123 → −2, 1234567 → 6.
  int e = static_cast<int>(std::floor(std::log10(a)));
  auto strip = [](QString s) {
    if (s.contains('.')) {
      while (s.endsWith('0')) s.chop(1);
      if (s.endsWith('.')) s.chop(1);
    }
    return s;
  };
  // Example: 1234567 gives mantissa 1.234567 and "1.23e6".
  if (e >= 6 || e <= -4) {
    double mantissa = a / std::pow(10.0, e);
    // A mantissa that two decimals would round to 10.00 moves up one power: 9.996e6 becomes "1e7".
    if (mantissa >= 9.995) {
      mantissa /= 10.0;
      ++e;
    }
    return sign + strip(QString::number(mantissa, 'f', 2)) + "e" + QString::number(e);
  }
  // 2 − e decimals keep three significant digits: 0.0123 → "0.0123", 45.678 → "45.7", 123.4 →
  // "123".
  return sign + strip(QString::number(a, 'f', std::max(0, 2 - e)));
}

}  // namespace

// ================================================================ layerables

// Background picture and model picture, clipped to the plot rectangle.
class ModelPictureLayerable : public QCPLayerable {
 public:
  // view_ is only borrowed; the layerable is created by the view, on its "model" layer.
  ModelPictureLayerable(ModelSectionView* view, const QString& layer)
      : QCPLayerable(view, layer), view_(view) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    // No antialiasing, so the cached picture is drawn pixel for pixel.
    painter->setAntialiasing(false);
  }
  // Clipping to the axis rectangle keeps the background picture inside the plot.
  QRect clipRect() const override { return view_->axisRect()->rect(); }
  void draw(QCPPainter* painter) override { view_->PaintModel(*painter); }

 private:
  ModelSectionView* view_;
};

// Colour bar, labels, unit label and cursor marker right of the plot rectangle.
class SectionColourBarLayerable : public QCPLayerable {
 public:
  SectionColourBarLayerable(ModelSectionView* view, const QString& layer)
      : QCPLayerable(view, layer), view_(view) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  // No clipRect override here, so painting right of the axis rectangle, where the bar lies, is
  // kept.
  void draw(QCPPainter* painter) override { view_->PaintColourBar(*painter); }

 private:
  ModelSectionView* view_;
};

// Point series drawn beyond the plot rectangle too: surface electrodes sit on
// its top edge and would be cut in half.
class SectionElectrodeGraph : public QCPGraph {
 public:
  using QCPGraph::QCPGraph;

 protected:
  // Clipping to the whole viewport instead of the axis rectangle lets markers on the plot's edges
  // show whole.
  QRect clipRect() const override { return parentPlot()->viewport(); }
};

// ================================================================ construction

ModelSectionView::ModelSectionView(QWidget* parent) : QCustomPlot(parent) {
  setMouseTracking(true);
  setBackground(QBrush(Qt::white));
  legend->setVisible(false);
  // No interactions at first; SetZoomEnabled turns zoom and drag on.
  setInteractions(QCP::Interactions());
  axisRect()->setRangeDrag(Qt::Orientations());
  axisRect()->setRangeZoom(Qt::Orientations());
  axisRect()->setBackground(Qt::NoBrush);
  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
    axis->setBasePen(Qt::NoPen);
    axis->setTickLength(0, 4);
    axis->setSubTickLength(0, 2);
    axis->setSelectableParts(QCPAxis::spNone);
  }
  // Depth increases downwards.
  yAxis->setRangeReversed(true);
  xAxis->setRange(0, 10);
  yAxis->setRange(0, 10);
  xAxis->setLabel(QStringLiteral("x / m"));
  yAxis->setLabel(QStringLiteral("depth / m"));

  // This 7-point font also serves the electrode labels and the c1–p2 labels.
  colourBarFont_ = font();
  colourBarFont_.setPointSize(7);

  // The model picture lies between the axis rectangle's background and the
  // grid; the colour bar above the axes. Both have their own paint buffer so
  // a changed cell or cursor marker repaints only its layer.
  addLayer("model", layer("background"), limAbove);
  // The "model" layer is buffered, so the whole plot is not repainted for one changed cell.
  layer("model")->setMode(QCPLayer::lmBuffered);
  addLayer("colourbar", layer("axes"), limAbove);
  layer("colourbar")->setMode(QCPLayer::lmBuffered);
  // The layerables come after their layers, whose names they must match.
  modelLayerable_ = new ModelPictureLayerable(this, "model");
  barLayerable_ = new SectionColourBarLayerable(this, "colourbar");

  // All four point series share this setup; with adaptive sampling off every electrode is drawn
  // even when markers crowd.
  auto pointGraph = [this](const QColor& colour, double size) {
    QCPGraph* graph = new SectionElectrodeGraph(xAxis, yAxis);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, size));
    graph->setAdaptiveSampling(false);
    graph->setSelectable(QCP::stNone);
    return graph;
  };
  electrodeGraph_ = pointGraph(Qt::black, 5);
  profileGraph_ = pointGraph(QColor(0, 128, 0), 5);
  // The current and potential graphs are added last, so their larger markers are drawn over the
  // electrode markers.
  currentGraph_ = pointGraph(Qt::red, 7);
  potentialGraph_ = pointGraph(Qt::blue, 7);
  // The order c1, c2, p1, p2 matches the measurement array: the first two red, the last two blue.
  const char* names[4] = {"c1", "c2", "p1", "p2"};
  for (int k = 0; k < 4; ++k) {
    auto* text = new QCPItemText(this);
    text->setText(names[k]);
    text->setColor(k < 2 ? Qt::red : Qt::blue);
    text->setFont(colourBarFont_);
    text->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    text->setSelectable(false);
    text->setClipToAxisRect(false);
    text->setVisible(false);
    measurementTexts_[k] = text;
  }

  // A range change only marks the picture stale; PaintModel renders it again on the next paint,
  // once for a whole drag or zoom.
  connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
          [this] { pictureStale_ = true; });
  connect(yAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
          [this] { pictureStale_ = true; });

  // Prompt can be replaced; AskNumber reads all numbers through it, and nothing is returned when
  // the dialog is cancelled.
  Prompt = [this](const QString& caption, const QString& text,
                  const QString& defaultText) -> std::optional<QString> {
    bool ok = false;
    const QString entered =
        QInputDialog::getText(this, caption, text, QLineEdit::Normal, defaultText, &ok);
    if (!ok) return std::nullopt;
    return entered;
  };

  // The menus exist before the editor is made, and the margins are set before the first replot.
  BuildMenus();
  editor_ = new ModelEditor(this);
  UpdateMargins();
  replot();
}

// The hooks are cleared so the section never calls into a destroyed view.
ModelSectionView::~ModelSectionView() { UnbindHooks(); }

// ================================================================ section binding

void ModelSectionView::BindHooks() {
  if (!section_) return;
  // The hooks may run on a calculation thread: there nothing is read or
  // drawn; the work goes to this object's thread unless the view is frozen.
  section_->OnCellChanged = [this](int i, int j) {
    if (QThread::currentThread() != thread()) {
      // While frozen the view draws frozenCopy_, so changes the calculation makes to the live
      // section are dropped.
      if (frozen_.load()) return;
      // The queued lambda runs on the view's thread; with this as context Qt drops it if the view
      // is destroyed first.
      QMetaObject::invokeMethod(this, [this, i, j] { RedrawCell(i, j); }, Qt::QueuedConnection);
      return;
    }
    // On the view's own thread the cell is drawn at once.
    RedrawCell(i, j);
  };
  section_->OnRedraw = [this] {
    if (QThread::currentThread() != thread()) {
      if (frozen_.load()) return;
      QMetaObject::invokeMethod(this, [this] { RedrawAll(); }, Qt::QueuedConnection);
      return;
    }
    RedrawAll();
  };
}

void ModelSectionView::UnbindHooks() {
  if (!section_) return;
  section_->OnCellChanged = nullptr;
  section_->OnRedraw = nullptr;
}

void ModelSectionView::SetSection(TTModelSection2d* section) {
  // The old section's hooks are cleared before the pointer changes, so it stops calling this view.
  UnbindHooks();
  section_ = section;
  frozen_ = false;
  frozenCopy_.reset();
  highlight_ = QPoint(-1, -1);
  // A cleared applied extent makes ApplyAxisRange set the range even in a zoomed view.
  appliedExtents_ = QRectF();
  editor_->SectionReplaced();
  BindHooks();
  RedrawAll();
}

TTModelSection2d* ModelSectionView::Section() const { return section_; }

const TTModelSection2d* ModelSectionView::Source() const {
  // While frozen every reader gets the copy, never the section that the calculation changes.
  if (frozen_.load()) return frozenCopy_.get();
  return section_;
}

bool ModelSectionView::SourceReady() const {
  const TTModelSection2d* s = Source();
  // Every raster pass checks this first; no section or an uninitialised one counts as not ready.
  return s != nullptr && s->Initialised();
}

// ================================================================ freezing

void ModelSectionView::FreezeValues(const ararofdoubleM& layer0Copy) {
  // The first freeze builds a drawing copy that holds layer0Copy; when the copy has LastCol below
  // 0 the view stays unfrozen and nothing is redrawn.
  if (!frozen_.load()) {
    if (!section_) return;
    TTModelSection2d copy = DrawingCopy(*section_, layer0Copy);
    if (copy.LastCol < 0) return;
    frozenCopy_ = std::make_unique<TTModelSection2d>(std::move(copy));
    frozen_ = true;
  } else {
    // Later calls only replace layer 0, and only when layer0Copy is LastCol + 1 by LastRow + 1; a
    // mismatched shape is ignored without a redraw.
    if (!frozenCopy_ ||
        !HasShape(layer0Copy, frozenCopy_->LastCol + 1, frozenCopy_->LastRow + 1))
      return;
    // A deep copy, so the caller may go on changing its buffer.
    frozenCopy_->Layers[0] = layer0Copy.DeepCopy();
  }
  RedrawAll();
}

void ModelSectionView::Unfreeze() {
  // Unfreezing an unfrozen view does nothing and redraws nothing.
  if (!frozen_.load()) return;
  frozen_ = false;
  frozenCopy_.reset();
  RedrawAll();
}

bool ModelSectionView::Frozen() const { return frozen_.load(); }

// ================================================================ geometry

QRect ModelSectionView::PlotRect() const { return axisRect()->rect(); }

QRect ModelSectionView::ColourBarRect() const {
  const QRect plot = PlotRect();
  // plot.left() + plot.width() is the first column right of the plot, so the bar starts kBarOffset
  // pixels beyond it.
  return QRect(plot.left() + plot.width() + kBarOffset, plot.top(), kBarWidth, plot.height());
}

// The tests run in order: the model first, then the colour bar and the axes, and None last.
ModelSectionView::PointerArea ModelSectionView::AreaAt(const QPointF& pos) const {
  const QRect plot = PlotRect();
  const double x = pos.x();
  const double y = pos.y();
  const double right = plot.left() + plot.width();
  const double bottom = plot.top() + plot.height();
  const bool withinHeight = y >= plot.top() && y < bottom;
  // The model area is limited to the cached picture's size, so a picture smaller than the plot
  // narrows it.
  const double pictureRight = plot.left() + std::min(plot.width(), picture_.width());
  const double pictureBottom = plot.top() + std::min(plot.height(), picture_.height());
  if (x > plot.left() && x < pictureRight && y >= plot.top() && y < pictureBottom)
    return PointerArea::Model;
  const TTModelSection2d* src = Source();
  // The colour bar counts only while it is shown.
  if (src && src->Display.ShowColourBar && x >= right + kBarOffset &&
      x <= right + kBarOffset + kBarWidth && withinHeight)
    return PointerArea::ColourBar;
  if (x < plot.left() && withinHeight) return PointerArea::DepthAxis;
  // Below the plot, across its width, is the x axis; the area below the colour bar is None.
  if (y >= bottom && x >= plot.left() && x <= right) return PointerArea::XAxis;
  return PointerArea::None;
}

PixelMapping ModelSectionView::PictureMapping() const { return MappingFor(PlotRect()); }

// The picture spans the axis ranges from its first to its last pixel, so the
// model's outer boundaries fall on visible pixels.
PixelMapping ModelSectionView::MappingFor(const QRect& plot) const {
  // Example: 501 pixels over the range 0–100 give xScale 5 and xOffset 0, so x 100 falls on pixel
  // 500, the last one; with the range 20–120 xOffset is −100. A zero range leaves the default
  // scales.
  PixelMapping m;
  const QCPRange xr = xAxis->range();
  const QCPRange yr = yAxis->range();
  if (xr.size() > 0) m.xScale = (plot.width() - 1) / xr.size();
  if (yr.size() > 0) m.yScale = (plot.height() - 1) / yr.size();
  m.xOffset = -xr.lower * m.xScale;
  m.yOffset = -yr.lower * m.yScale;
  return m;
}

// ================================================================ redraw entry points

void ModelSectionView::RedrawAll() {
  // EnsureDrawableMode is applied only to the live section, never to the frozen copy.
  if (!frozen_.load() && section_) section_->Scale.EnsureDrawableMode();
  ApplyAxisRange();
  UpdateElectrodeGraphs();
  UpdateMargins();
  // The viewport may still hold an export size from FitPictureProportions or SetPictureSize; it
  // goes back to the widget's size before layout.
  if (viewport() != rect()) setViewport(rect());
  updateLayout();
  // The range, markers, margins and layout are settled first, so the picture is rendered at the
  // final plot size.
  RenderPicture();
  replot(rpQueuedReplot);
}

void ModelSectionView::RenderInto(QImage& image, const QRect& plot) const {
  if (image.isNull()) return;
  const TTModelSection2d* src = Source();
  if (!src || !src->Initialised()) {
    // Without a ready section the picture is plain white.
    image.fill(Qt::white);
    return;
  }
  ClearUpperVectorState();
  SectionRaster(*src, CanvasOf(image), MappingFor(plot)).DrawAll();
}

void ModelSectionView::RenderPicture() {
  const QRect plot = PlotRect();
  const QSize size(std::max(plot.width(), 0), std::max(plot.height(), 0));
  // The image is reallocated only when the plot size changes; an empty plot leaves a null image,
  // which RenderInto does not touch.
  if (picture_.size() != size) {
    picture_ = size.isEmpty() ? QImage()
                              : QImage(size, QImage::Format_ARGB32_Premultiplied);
  }
  RenderInto(picture_, plot);
  pictureStale_ = false;
  // A full raster pass paints over the highlight, so it is drawn again afterwards; x < 0 means no
  // highlighted cell.
  if (highlight_.x() >= 0 && SourceReady())
    SectionRaster(*Source(), CanvasOf(picture_), MappingFor(plot))
        .DrawHighlight(highlight_.x(), highlight_.y());
}

// A redraw removes the highlight from the cells it paints; it is put back on
// the highlighted cell when that cell was among them.
void ModelSectionView::ReapplyHighlightIn(int c0, int c1, int r0, int r1) {
  const int i = highlight_.x();
  const int j = highlight_.y();
  // The ranges are inclusive; a highlight outside the repainted cells is left untouched.
  if (i < c0 || i > c1 || j < r0 || j > r1) return;
  SectionRaster(*Source(), CanvasOf(picture_), MappingFor(PlotRect())).DrawHighlight(i, j);
}

void ModelSectionView::RedrawCell(int i, int j) {
  if (!SourceReady()) return;
  // A null, stale or wrongly sized picture is not patched; the queued replot reaches PaintModel,
  // which renders it whole.
  if (picture_.isNull() || pictureStale_ || picture_.size() != PlotRect().size()) {
    QueueModelLayerReplot();  // the next paint renders the whole picture
    return;
  }
  ClearUpperVectorState();
  SectionRaster(*Source(), CanvasOf(picture_), MappingFor(PlotRect())).DrawCell(i, j);
  ReapplyHighlightIn(i, i, j, j);
  QueueModelLayerReplot();
}

void ModelSectionView::RedrawColumns(int k) {
  if (!SourceReady()) return;
  if (picture_.isNull() || pictureStale_ || picture_.size() != PlotRect().size()) {
    QueueModelLayerReplot();
    return;
  }
  ClearUpperVectorState();
  SectionRaster(*Source(), CanvasOf(picture_), MappingFor(PlotRect())).DrawColumns(k);
  // The highlight is put back when it lies in column k − 1 or k, on any row.
  ReapplyHighlightIn(k - 1, k, 0, Source()->LastRow);
  QueueModelLayerReplot();
}

void ModelSectionView::RedrawRows(int k) {
  if (!SourceReady()) return;
  if (picture_.isNull() || pictureStale_ || picture_.size() != PlotRect().size()) {
    QueueModelLayerReplot();
    return;
  }
  ClearUpperVectorState();
  SectionRaster(*Source(), CanvasOf(picture_), MappingFor(PlotRect())).DrawRows(k);
  // The highlight is put back when it lies in row k − 1 or k, in any column.
  ReapplyHighlightIn(0, Source()->LastCol, k - 1, k);
  QueueModelLayerReplot();
}

void ModelSectionView::HighlightCell(int i, int j, bool followed) {
  // A negative index on either axis clears the highlight.
  const QPoint next = (i >= 0 && j >= 0) ? QPoint(i, j) : QPoint(-1, -1);
  if (next == highlight_) return;
  const QPoint old = highlight_;
  highlight_ = next;
  const TTModelSection2d* src = Source();
  // highlight_ is already updated, so when the picture is not usable RenderPicture draws the new
  // highlight on the next paint.
  if (!SourceReady() || picture_.isNull() || pictureStale_ ||
      picture_.size() != PlotRect().size()) {
    QueueModelLayerReplot();
    return;
  }
  // In smooth mode, or on a read-only section unless followed, the picture is not changed, though
  // highlight_ still records the cell.
  if (src->Display.SmoothMode || (src->ReadOnly && !followed)) return;  // no highlight there
  ClearUpperVectorState();
  SectionRaster raster(*src, CanvasOf(picture_), MappingFor(PlotRect()));
  // The old cell is painted plainly again to remove its highlight, provided it is still a valid
  // cell.
  if (old.x() >= 0 && src->ValidCell(old.x(), old.y())) raster.DrawCell(old.x(), old.y());
  if (next.x() >= 0) raster.DrawHighlight(next.x(), next.y(), followed);
  QueueModelLayerReplot();
}

QPoint ModelSectionView::HighlightedCell() const { return highlight_; }

// Only the buffered colour bar layer repaints.
void ModelSectionView::RedrawColourBar() { layer("colourbar")->replot(); }

// Cell changes arriving in a burst (a whole selection edited) repaint the
// model layer once.
void ModelSectionView::QueueModelLayerReplot() {
  // Until FlushModelLayer runs, further requests return here, so a burst of cell changes costs a
  // single layer replot.
  if (modelReplotQueued_) return;
  modelReplotQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { FlushModelLayer(); }, Qt::QueuedConnection);
}

void ModelSectionView::FlushModelLayer() {
  // The flag is cleared before the replot, so changes made meanwhile queue a new flush.
  modelReplotQueued_ = false;
  layer("model")->replot();
}

QImage& ModelSectionView::Picture() { return picture_; }

void ModelSectionView::RefreshPicture() { QueueModelLayerReplot(); }

// ================================================================ axes and margins

void ModelSectionView::ApplyAxisRange() {
  const TTModelSection2d* src = Source();
  if (!src) return;
  // Example: model 0–200 and focus 40–90 give the axis range 40–90; a focus with no overlap leaves
  // 0–200.
  double left = src->ModelLeft, right = src->ModelRight;
  // A NaN focus makes both comparisons false, so the model's own extents are used.
  if (focusLeft_ < focusRight_ && std::max(left, focusLeft_) < std::min(right, focusRight_)) {
    left = std::max(left, focusLeft_);
    right = std::min(right, focusRight_);
  }
  const QRectF extents(QPointF(left, src->ModelTop), QPointF(right, src->ModelBottom));
  // A zoomed view keeps its range while the model's extents stay the same.
  if (ZoomEnabled() && extents == appliedExtents_) return;
  xAxis->setRange(left, right);
  yAxis->setRange(src->ModelTop, src->ModelBottom);
  // Remembering the extents lets a zoomed view tell whether the model has changed since.
  appliedExtents_ = extents;
}

// The configured margins are minimums: the axes' labels, the colour bar's
// labels, the unit label above the bar and the cursor value below it get the
// room they need, so nothing is clipped at the widget's edges.
void ModelSectionView::UpdateMargins() {
  const TTModelSection2d* src = Source();
  // Without a section the default settings give the configured margins.
  const SectionDisplaySettings d = src ? src->Display : SectionDisplaySettings{};
  int left = d.MarginLeft;
  int top = d.MarginTop;
  int right = d.MarginRight;
  int bottom = d.MarginBottom;

  // The topmost depth label is centred on the plot's top edge.
  top = std::max(top, QFontMetrics(yAxis->tickLabelFont()).height() / 2 + kEdgeGap);

  if (src && src->Initialised() && d.ShowColourBar) {
    const QFontMetrics fm(colourBarFont_);
    const QFont big = EnlargedFont(colourBarFont_, 2);
    const QFontMetrics bigFm(big);
    // The unit label sits above the bar at its height plus 3 pixels, as PaintColourBar places it.
    top = std::max(top, bigFm.height() + 3 + kEdgeGap);
    const QSizeF unit = MarkupTextSize(QString::fromStdString(d.UnitLabel), big);
    // The unit label starts at the bar's left edge, so the right margin holds the bar gap plus its
    // width.
    right = std::max(right, kBarOffset + static_cast<int>(std::ceil(unit.width())) + kEdgeGap);
    right = std::max(right, kBarOffset + fm.horizontalAdvance(CursorText(src->CursorValue)) +
                                kEdgeGap);
    // The cursor value is drawn 5 pixels below the bar.
    bottom = std::max(bottom, 5 + fm.height() + kEdgeGap);

    const ColourScale& sc = src->Scale;
    // The same height as PaintColourBar's h; before the first layout the widget height minus the
    // margins, at least 100, stands in.
    int barHeight = PlotRect().height() - 1;
    if (barHeight < 1) barHeight = std::max(height() - top - bottom, 100);
    // The same tick search as in painting, so the widest label measured here is one that is drawn.
    const ColourBarTicks ticks = ColourScale::SearchTicks(
        sc.ToScaleDomain(sc.ColourMin), sc.ToScaleDomain(sc.ColourMax), fm.height(), barHeight);
    int widest = 0;
    for (double t : ticks.positions)
      widest = std::max(widest, fm.horizontalAdvance(BarLabelText(sc.FromScaleDomain(t), ticks.step)));
    right = std::max(right, kBarOffset + kBarWidth + kLabelGap + widest + kEdgeGap);
    // A label centred on the bar's bottom row reaches below it by half its height.
    bottom = std::max(bottom, fm.height() / 2 + kEdgeGap);
  }
  axisRect()->setMinimumMargins(QMargins(left, top, right, bottom));
  // Margins found here are minimums that FitPictureProportions can only widen.
  FitPictureProportions(QMargins(left, top, right, bottom));
}

// Widens the margins so that the plot rectangle has the proportions of the shown
// range at the vertical exaggeration: the spare width is split between both
// sides, the spare height goes below the picture.
void ModelSectionView::FitPictureProportions(const QMargins& minimum) {
  const TTModelSection2d* src = Source();
  const double before = drawnExaggeration_;
  // drawnExaggeration_ stays 0 when no exaggeration is applied.
  drawnExaggeration_ = 0.0;
  // A negative setting, including −1 from a non-finite one, turns fitting off.
  if (exaggerationSetting_ >= 0 && src && src->Initialised()) {
    // The layout is computed at the export size when one is set, so the fit matches the exported
    // picture.
    const QRect area(QPoint(0, 0), pictureSize_.isValid() ? pictureSize_ : size());
    if (viewport() != area) setViewport(area);
    updateLayout();
    const QRect plot = axisRect()->rect();
    const QMargins used = axisRect()->margins();
    const PictureFit fit = FitPicture(exaggerationSetting_, xAxis->range().size(), yAxis->range().size(),
                                      plot.width(), plot.height());
    // Example: a plot 800 wide whose fit needs 700 leaves 100, giving 50 more margin on each side;
    // 101 would give 50 left and 51 right.
    const int spareW = std::max(0, plot.width() - static_cast<int>(std::lround(fit.width)));
    const int spareH = std::max(0, plot.height() - static_cast<int>(std::lround(fit.height)));
    drawnExaggeration_ = fit.exaggeration;
    // The spare pixels are added to the margins in use, but never below the minimum passed in.
    axisRect()->setMinimumMargins(QMargins(std::max(minimum.left(), used.left() + spareW / 2), minimum.top(),
                                           std::max(minimum.right(), used.right() + spareW - spareW / 2),
                                           std::max(minimum.bottom(), used.bottom() + spareH)));
  }
  // The x-axis label is rewritten only when the drawn exaggeration changes.
  if (drawnExaggeration_ != before) {
    const double e = drawnExaggeration_;
    // The note appears only when the exaggeration is not 1: 2.5 gives "(vertical exaggeration
    // 2.5×)", shown to three significant digits.
    xAxis->setLabel(e > 0 && std::abs(e - 1.0) > 1e-9
                        ? QStringLiteral("x / m   (vertical exaggeration %1×)").arg(e, 0, 'g', 3)
                        : QStringLiteral("x / m"));
  }
}

void ModelSectionView::SetPictureSize(const QSize& size) {
  // An invalid or empty size means the widget's own size.
  pictureSize_ = size.isValid() && !size.isEmpty() ? size : QSize();
  setViewport(QRect(QPoint(0, 0), pictureSize_.isValid() ? pictureSize_ : this->size()));
  // Twice: the colour bar's labels depend on the plot's height.
  for (int pass = 0; pass < 2; ++pass) {
    UpdateMargins();
    updateLayout();
  }
  // Only a return to the widget's size marks the cached picture stale; an export size leaves it
  // alone, as PaintModel renders exports separately.
  if (!pictureSize_.isValid()) {
    pictureStale_ = true;
    replot(rpQueuedReplot);
  }
}

void ModelSectionView::SetVerticalExaggeration(double setting) {
  // A NaN or infinite setting turns the exaggeration off.
  exaggerationSetting_ = std::isfinite(setting) ? setting : -1.0;
  UpdateMargins();
  pictureStale_ = true;
  replot(rpQueuedReplot);
}

void ModelSectionView::resizeEvent(QResizeEvent* event) {
  UpdateMargins();
  pictureStale_ = true;
  QCustomPlot::resizeEvent(event);  // replots: the picture is rebuilt at the new size
}

// ================================================================ electrodes

void ModelSectionView::SetElectrodes(const QVector<QPointF>& xz, const QStringList& labels) {
  electrodes_ = xz;
  electrodeLabels_ = labels;
  // The points are turned into electrode records for CoreElectrodeBox.
  elecarray records;
  for (const QPointF& p : xz) {
    ElectrodeRecord e;
    e.x = p.x();
    e.z = p.y();
    records.push_back(e);
  }
  const ElectrodeBox box = CoreElectrodeBox(records);
  // A single borehole (one x) still gets a tenth of its length each side.
  const double beside = 0.1 * std::hypot(box.xMax - box.xMin, box.zMax - box.zMin);
  // A focus is kept only when box.remote and box.inside are both positive and the margin is
  // positive and finite; otherwise NaN leaves the model's own extents.
  const bool focus = box.remote > 0 && box.inside > 0 && beside > 0.0 && std::isfinite(beside);
  focusLeft_ = focus ? box.xMin - beside : std::numeric_limits<double>::quiet_NaN();
  focusRight_ = focus ? box.xMax + beside : std::numeric_limits<double>::quiet_NaN();
  ApplyAxisRange();
  UpdateElectrodeGraphs();
  replot(rpQueuedReplot);
}

void ModelSectionView::SetProfileElectrodes(const QVector<bool>& inProfile) {
  inProfile_ = inProfile;
  UpdateElectrodeGraphs();
  replot(rpQueuedReplot);
}

int ModelSectionView::ProfileMarkerCount() const { return profileGraph_->dataCount(); }
int ModelSectionView::OtherMarkerCount() const { return electrodeGraph_->dataCount(); }

void ModelSectionView::SetMeasurementElectrodes(const std::array<QPointF, 4>& c1c2p1p2) {
  measurement_ = c1c2p1p2;
  hasMeasurement_ = true;
  UpdateElectrodeGraphs();
  replot(rpQueuedReplot);
}

void ModelSectionView::UpdateElectrodeGraphs() {
  const TTModelSection2d* src = Source();
  auto plotted = [src](const QPointF& p) {
    // Depths become plotted depths through the section's PlotDepth; without a section they are
    // used as they are.
    return QPointF(p.x(), src ? src->PlotDepth(p.y(), p.x()) : p.y());
  };
  auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };

  QVector<double> keys, values, profileKeys, profileValues;
  for (int k = 0; k < electrodes_.size(); ++k) {
    const QPointF& p = electrodes_[k];
    // Points with a non-finite coordinate get neither a marker nor a label.
    if (!finite(p)) continue;
    const QPointF q = plotted(p);
    // Electrodes beyond the end of inProfile_ count as outside the profile.
    const bool inProfile = k < inProfile_.size() && inProfile_[k];
    (inProfile ? profileKeys : keys).push_back(q.x());
    (inProfile ? profileValues : values).push_back(q.y());
  }
  electrodeGraph_->setData(keys, values);
  profileGraph_->setData(profileKeys, profileValues);

  // The label items are rebuilt on every call; the old ones are removed first, so they never pile
  // up.
  for (QCPItemText* text : electrodeTexts_) removeItem(text);
  electrodeTexts_.clear();
  for (int k = 0; k < electrodes_.size() && k < electrodeLabels_.size(); ++k) {
    if (electrodeLabels_[k].isEmpty() || !finite(electrodes_[k])) continue;
    auto* text = new QCPItemText(this);
    const QPointF q = plotted(electrodes_[k]);
    text->position->setCoords(q.x(), q.y());
    text->setText(electrodeLabels_[k]);
    text->setFont(colourBarFont_);
    text->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    text->setSelectable(false);
    text->setClipToAxisRect(false);
    electrodeTexts_.push_back(text);
  }

  QVector<double> ck, cv, pk, pv;
  for (int k = 0; k < 4; ++k) {
    const QPointF p = measurement_[k];
    // A measurement label and marker show only after SetMeasurementElectrodes, and only for a
    // finite point.
    const bool shown = hasMeasurement_ && finite(p);
    measurementTexts_[k]->setVisible(shown);
    if (!shown) continue;
    const QPointF q = plotted(p);
    measurementTexts_[k]->position->setCoords(q.x(), q.y());
    (k < 2 ? ck : pk).push_back(q.x());
    (k < 2 ? cv : pv).push_back(q.y());
  }
  currentGraph_->setData(ck, cv);
  potentialGraph_->setData(pk, pv);
}

// ================================================================ background picture and font

void ModelSectionView::SetBackgroundPicture(const QImage& image, const QRectF& world) {
  background_ = image;
  // A null image also clears the rectangle, so PaintModel skips the background.
  backgroundRect_ = image.isNull() ? QRectF() : world;
  // The background is painted on the model layer, so replotting that layer is enough.
  QueueModelLayerReplot();
}

const QImage& ModelSectionView::BackgroundPicture() const { return background_; }

QRectF ModelSectionView::BackgroundRect() const { return backgroundRect_; }

QFont ModelSectionView::ColourBarFont() const { return colourBarFont_; }

void ModelSectionView::SetTitle(const QString& text) {
  // The same text changes nothing and costs no replot.
  if (text == Title()) return;
  if (text.isEmpty()) {
    // No title row at all, so the plot keeps its whole height.
    plotLayout()->remove(title_);
    // simplify drops the row left empty, so the axis rectangle takes its height.
    plotLayout()->simplify();
    title_ = nullptr;
  } else if (!title_) {
    // A new first row puts the title above the axis rectangle.
    plotLayout()->insertRow(0);
    QFont titleFont = font();
    titleFont.setPointSize(8);
    title_ = new QCPTextElement(this, text, titleFont);
    plotLayout()->addElement(0, 0, title_);
  } else {
    title_->setText(text);
  }
  // The title row changes the plot's height, so the picture must be rendered again.
  pictureStale_ = true;
  replot(rpQueuedReplot);
}

QString ModelSectionView::Title() const { return title_ ? title_->text() : QString(); }

void ModelSectionView::SetColourBarFont(const QFont& font) {
  colourBarFont_ = font;
  UpdateMargins();
  pictureStale_ = true;
  replot(rpQueuedReplot);
}

// ================================================================ painting

void ModelSectionView::PaintModel(QPainter& painter) {
  const QRect plot = PlotRect();
  if (plot.width() < 1 || plot.height() < 1) return;
  // The background is drawn even when the section is not ready, stretched over its world
  // rectangle.
  if (!background_.isNull() && !backgroundRect_.isNull()) {
    const QRectF target = QRectF(QPointF(xAxis->coordToPixel(backgroundRect_.left()),
                                         yAxis->coordToPixel(backgroundRect_.top())),
                                 QPointF(xAxis->coordToPixel(backgroundRect_.right()),
                                         yAxis->coordToPixel(backgroundRect_.bottom())))
                              .normalized();
    painter.drawImage(target, background_);
  }
  if (!SourceReady()) return;

  // An export at another size (toPixmap, printing) renders a picture of its
  // own and leaves the cached one alone.
  const QImage* image = &picture_;
  QImage exported;
  // An export shows as a viewport other than the widget's rectangle together with a plot size that
  // differs from the cache.
  if (viewport() != rect() && plot.size() != picture_.size()) {
    exported = QImage(plot.size(), QImage::Format_ARGB32_Premultiplied);
    RenderInto(exported, plot);
    image = &exported;
  } else if (pictureStale_ || picture_.size() != plot.size()) {
    RenderPicture();
  }
  const SectionDisplaySettings& d = Source()->Display;
  painter.save();
  // In smooth mode with a transparent half-space the picture is drawn at 60% opacity, so the
  // background shows through.
  if (d.SmoothMode && d.HalfSpaceTransparent) painter.setOpacity(0.6);
  painter.drawImage(plot.topLeft(), *image);
  painter.restore();
}

QString ModelSectionView::BarLabelText(double value, double step) const {
  const TTModelSection2d* src = Source();
  // A linear scale with a positive step takes its decimals from the step; any other case uses
  // three significant digits.
  const bool linear = !src || src->Scale.EffectiveMode() == ColourScale::Linear;
  if (linear && step > 0.0) {
    // A value tiny next to the step prints as 0 rather than "-0.00".
    if (std::fabs(value) < step * 1e-6) value = 0.0;
    // Step 0.5 gives 1 decimal, step 20 gives 0; the 1e-9 keeps step 0.1 at 1 decimal when log10
    // falls a hair below −1.
    const int decimals =
        std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9);
    return QString::number(value, 'f', decimals);
  }
  return Significant(value);
}

void ModelSectionView::PaintColourBar(QPainter& painter) {
  const TTModelSection2d* src = Source();
  if (!src || !src->Initialised() || !src->Display.ShowColourBar) return;
  const ColourScale& sc = src->Scale;
  const QRect bar = ColourBarRect();
  const int top = bar.top();
  const int bottom = bar.bottom();
  const int h = bottom - top;
  // n is the index of the last palette colour; at least two colours are needed.
  const int n = sc.Palette.Length() - 1;
  if (h < 1 || n < 1) return;

  // Gradient: row top + k takes Palette[round(k N / h)], MaxColour on top.
  QImage strip(kBarWidth, h + 1, QImage::Format_RGB32);
  for (int k = 0; k <= h; ++k) {
    // Example: h = 8 and n = 4: row 1 gives 0.5, rounded to 0; row 3 gives 1.5, rounded to 2.
    const auto index = std::clamp<std::int64_t>(RoundHalfEven(static_cast<double>(k) * n / h), 0, n);
    const QRgb colour = CanvasColour(sc.Palette[static_cast<std::size_t>(index)]);
    // The strip is RGB32, so each scan line is kBarWidth QRgb words.
    auto* line = reinterpret_cast<QRgb*>(strip.scanLine(k));
    std::fill(line, line + kBarWidth, colour);
  }
  painter.drawImage(bar.left(), top, strip);

  // Labels at the rows of the tick values.
  const QFontMetrics fm(colourBarFont_);
  painter.setFont(colourBarFont_);
  painter.setPen(Qt::black);
  const ColourBarTicks ticks = ColourScale::SearchTicks(
      sc.ToScaleDomain(sc.ColourMin), sc.ToScaleDomain(sc.ColourMax), fm.height(), h);
  const int barRight = bar.left() + kBarWidth;
  for (double t : ticks.positions) {
    const double v = sc.FromScaleDomain(t);
    // BarRow turns a value into a row between the bar's top and bottom.
    const int row = RoundInt(sc.BarRow(v, top, bottom));
    painter.drawLine(barRight, row, barRight + 2, row);
    // Half of ascent minus descent centres the label on the tick row.
    painter.drawText(QPointF(barRight + kLabelGap, row + (fm.ascent() - fm.descent()) / 2.0),
                     BarLabelText(v, ticks.step));
  }

  // Cells whose values lie beyond the colour range are marked at the bar's ends.
  bool over = false, under = false;
  // The scan stops at the start of a column once both marks are found; the relative 1e-9 tolerance
  // keeps values on the range ends from being marked.
  for (int i = 0; i <= src->LastCol && !(over && under); ++i)
    for (int j = 0; j <= src->LastRow; ++j) {
      const double v = src->VisibleValue(i, j);
      if (!std::isfinite(v)) continue;
      over = over || v > sc.ColourMax + 1e-9 * std::abs(sc.ColourMax);
      under = under || v < sc.ColourMin - 1e-9 * std::abs(sc.ColourMin);
    }
  DrawRangeMarks(painter, QRect(bar.left(), top, kBarWidth, h + 1), over, under);

  // Unit label above the bar.
  const QFont big = EnlargedFont(colourBarFont_, 2);
  // The same height plus 3 pixels that UpdateMargins keeps free above the bar.
  const int above = QFontMetrics(big).height() + 3;
  DrawMarkupText(painter, QPointF(bar.left(), top - above),
                 QString::fromStdString(src->Display.UnitLabel), big);

  // Cursor marker: black, or red when the cursor value lies outside the range.
  bool clamped = false;
  // BarRow clamps the row to the bar and sets clamped when the value lies outside the range.
  const int row = RoundInt(sc.BarRow(src->CursorValue, top, bottom, &clamped));
  // The tip is 1 pixel left of the bar; the triangle is 5 pixels deep and 6 high.
  const QPoint triangle[3] = {QPoint(bar.left() - 1, row), QPoint(bar.left() - 6, row - 3),
                              QPoint(bar.left() - 6, row + 3)};
  painter.setPen(Qt::NoPen);
  painter.setBrush(clamped ? Qt::red : Qt::black);
  painter.drawPolygon(triangle, 3);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(Qt::black);
  // 5 pixels below the bar, matching the bottom margin that UpdateMargins keeps.
  painter.drawText(QPointF(bar.left(), bottom + 5 + fm.ascent()), CursorText(src->CursorValue));
}

// ================================================================ pointer

void ModelSectionView::mousePressEvent(QMouseEvent* event) {
  // QCustomPlot handles the press first, then the editor gets it with the pointer's sub-pixel
  // position.
  QCustomPlot::mousePressEvent(event);
  editor_->PointerPress(event->position(), event->button(), event->buttons(), event->modifiers(),
                        event->globalPosition().toPoint());
}

void ModelSectionView::mouseMoveEvent(QMouseEvent* event) {
  QCustomPlot::mouseMoveEvent(event);
  editor_->PointerMove(event->position(), event->buttons(), event->modifiers());
}

void ModelSectionView::mouseReleaseEvent(QMouseEvent* event) {
  QCustomPlot::mouseReleaseEvent(event);
  editor_->PointerRelease(event->position(), event->button(), event->buttons(), event->modifiers());
}

bool ModelSectionView::HandleKey(QKeyEvent* event) { return editor_->HandleKey(event); }

void ModelSectionView::keyPressEvent(QKeyEvent* event) {
  // Keys the editor does not use go on to QCustomPlot.
  if (editor_->HandleKey(event)) {
    event->accept();
    return;
  }
  QCustomPlot::keyPressEvent(event);
}

void ModelSectionView::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  // Any drag begun by the press that opened the double-click is ended before a menu can open.
  editor_->EndDrag();
  // Commands are off during a calculation and on a section too small to edit.
  const TTModelSection2d* src = Source();
  // LastCol or LastRow below 1 means fewer than two columns or rows.
  if (frozen_.load() || !section_ || !src || src->LastCol < 1 || src->LastRow < 1) return;
  const QPoint global = event->globalPosition().toPoint();
  switch (AreaAt(event->position())) {
    case PointerArea::ColourBar:
      ColourBarMenu()->popup(global);
      break;
    case PointerArea::DepthAxis:
      emit depthAxisMenuRequested(global);
      editor_->DepthAxisMenu()->popup(global);
      break;
    case PointerArea::XAxis:
      emit xAxisMenuRequested(global);
      editor_->XAxisMenu()->popup(global);
      break;
    case PointerArea::None:
      DisplayMenu()->popup(global);
      break;
    case PointerArea::Model:
      // With the pointer tool a double-click on the model opens the display
      // menu; it never edits a cell.
      if (src->ToolMode == ModelEditor::ToolPointer) DisplayMenu()->popup(global);
      break;
  }
}

// ================================================================ menus

void ModelSectionView::BuildMenus() {
  colourBarMenu_ = new QMenu(this);
  colourBarMenu_->addAction("Set minimum", this, [this] { SetMinimumFromMenu(); });
  colourBarMenu_->addAction("Set maximum", this, [this] { SetMaximumFromMenu(); });
  colourBarMenu_->addAction("Set incremental factor", this, [this] { SetFactorFromMenu(); });
  colourBarMenu_->addAction("Automatic", this, [this] { AutomaticFromMenu(); });
  colourBarMenu_->addSeparator();
  logScaleAction_ = colourBarMenu_->addAction("Log scale", this, [this] { ToggleLogFromMenu(); });
  logScaleAction_->setCheckable(true);
  colourBarMenu_->addSeparator();
  colourBarMenu_->addAction("Set half-space value", this, [this] { SetHalfSpaceFromMenu(); });
  colourBarMenu_->addAction("Set cursor value", this, [this] { SetCursorFromMenu(); });

  displayMenu_ = new QMenu(this);
  meshAction_ = displayMenu_->addAction("Display model mesh", this, [this] { ToggleMeshFromMenu(); });
  bordersAction_ =
      displayMenu_->addAction("Display objects border", this, [this] { ToggleBordersFromMenu(); });
  displayMenu_->addAction("Setup", this, [this] { SetupFromMenu(); });
  colourBarAction_ =
      displayMenu_->addAction("Display color bar", this, [this] { ToggleColourBarFromMenu(); });
  // "&&" shows as a single ampersand in the menu text.
  zoomAction_ = displayMenu_->addAction("Zoom&&Scroll", this, [this] { ToggleZoomFromMenu(); });
  displayMenu_->addAction("Print preview", this, [this] { PrintPreviewFromMenu(); });
  for (QAction* a : {meshAction_, bordersAction_, colourBarAction_, zoomAction_})
    a->setCheckable(true);
}

// The check marks are refreshed each time a menu is fetched, since the settings can change
// elsewhere.
void ModelSectionView::RefreshMenuChecks() {
  const TTModelSection2d* src = Source();
  const SectionDisplaySettings d = src ? src->Display : SectionDisplaySettings{};
  logScaleAction_->setChecked(src && src->Scale.ScaleMode != ColourScale::Linear);
  meshAction_->setChecked(d.ShowMesh);
  bordersAction_->setChecked(d.ShowBorders);
  colourBarAction_->setChecked(d.ShowColourBar);
  zoomAction_->setChecked(ZoomEnabled());
}

QMenu* ModelSectionView::ColourBarMenu() {
  RefreshMenuChecks();
  return colourBarMenu_;
}

QMenu* ModelSectionView::DisplayMenu() {
  RefreshMenuChecks();
  return displayMenu_;
}

// Asks until an entry converts to a number that `apply` accepts. Cancelling,
// or leaving the default text as it is, changes nothing.
std::optional<double> ModelSectionView::AskNumber(const QString& caption, const QString& text,
                                                  const QString& defaultText,
                                                  const std::function<bool(double)>& accept) {
  // Without a Prompt no number can be read.
  if (!Prompt) return std::nullopt;
  for (;;) {
    const std::optional<QString> entered = Prompt(caption, text, defaultText);
    // Leaving the default text unchanged counts as cancelling.
    if (!entered || *entered == defaultText) return std::nullopt;
    const double v = ParseFloatInRange(entered->trimmed().toStdString());
    // Text that does not parse asks again.
    if (IsMissing(v)) continue;
    // A number that accept rejects also asks again.
    if (accept(v)) return v;
  }
}

void ModelSectionView::SetMinimumFromMenu() {
  if (frozen_.load() || !section_) return;
  const ColourScale& sc = section_->Scale;
  // The section accepts or rejects the value; colourScaleChanged is emitted only when it is
  // accepted.
  if (AskNumber("Set minimal value", "Enter value <" + Num(sc.ColourMax), Num(sc.ColourMin),
                [this](double v) { return section_->ColourBarSetMinimum(v); }))
    emit colourScaleChanged();
}

void ModelSectionView::SetMaximumFromMenu() {
  if (frozen_.load() || !section_) return;
  const ColourScale& sc = section_->Scale;
  if (AskNumber("Set maximal value", "Enter value >" + Num(sc.ColourMin), Num(sc.ColourMax),
                [this](double v) { return section_->ColourBarSetMaximum(v); }))
    emit colourScaleChanged();
}

void ModelSectionView::SetFactorFromMenu() {
  if (frozen_.load() || !section_) return;
  // The default "1" left unchanged counts as a cancel, so a factor of 1 can't be entered.
  if (AskNumber("Set value, 1..1000", "Enter incremental factor", "1",
                [this](double f) { return section_->ColourBarSetFactor(f); }))
    emit colourScaleChanged();
}

void ModelSectionView::AutomaticFromMenu() {
  if (frozen_.load() || !section_) return;
  if (section_->ColourBarAutomatic()) emit colourScaleChanged();
}

void ModelSectionView::ToggleLogFromMenu() {
  if (frozen_.load() || !section_) return;
  if (section_->ColourBarToggleLog()) emit colourScaleChanged();
}

void ModelSectionView::SetHalfSpaceFromMenu() {
  // A read-only section does not take a new half-space value.
  if (frozen_.load() || !section_ || section_->ReadOnly) return;
  if (AskNumber("Set half-space value", "Enter value " + Num(ValueFloor) + ".." + Num(ValueCeiling),
                Num(section_->HalfSpace),
                [this](double v) { return section_->ColourBarSetHalfSpace(v); })) {
    // A half-space change also changes the colour scale, so both signals are emitted.
    emit halfSpaceChanged();
    emit colourScaleChanged();
  }
}

void ModelSectionView::SetCursorFromMenu() {
  if (frozen_.load() || !section_ || section_->ReadOnly) return;
  const ColourScale& sc = section_->Scale;
  if (AskNumber("Set cursor value", "Enter value " + Num(sc.ColourMin) + ".." + Num(sc.ColourMax),
                Num(section_->CursorValue),
                [this](double v) { return section_->ColourBarSetCursor(v); }))
    emit colourScaleChanged();
}

void ModelSectionView::ToggleMeshFromMenu() {
  if (frozen_.load() || !section_) return;
  // The mesh is drawn into the raster, so the whole picture is rendered again.
  section_->Display.ShowMesh = !section_->Display.ShowMesh;
  RedrawAll();
  emit displaySettingsChanged();
}

void ModelSectionView::ToggleBordersFromMenu() {
  if (frozen_.load() || !section_) return;
  section_->Display.ShowBorders = !section_->Display.ShowBorders;
  RedrawAll();
  emit displaySettingsChanged();
}

void ModelSectionView::ToggleColourBarFromMenu() {
  if (frozen_.load() || !section_) return;
  section_->Display.ShowColourBar = !section_->Display.ShowColourBar;
  RedrawAll();
  emit displaySettingsChanged();
}

void ModelSectionView::SetupFromMenu() {
  emit setupRequested();
  editor_->OpenModelSetup();
  // The dialog may have changed the palette, the smooth mode or the transparency.
  RedrawAll();
}

bool ModelSectionView::ZoomEnabled() const {
  // Drag is switched together with zoom, so this one flag stands for both.
  return interactions().testFlag(QCP::iRangeZoom);
}

void ModelSectionView::SetZoomEnabled(bool on) {
  setInteraction(QCP::iRangeZoom, on);
  setInteraction(QCP::iRangeDrag, on);
  const Qt::Orientations both = on ? (Qt::Horizontal | Qt::Vertical) : Qt::Orientations();
  axisRect()->setRangeDrag(both);
  axisRect()->setRangeZoom(both);
}

void ModelSectionView::ToggleZoomFromMenu() {
  SetZoomEnabled(!ZoomEnabled());
  // With zoom off ApplyAxisRange always applies the model's extents, so turning zoom off returns
  // the view to the full model.
  RedrawAll();
}

void ModelSectionView::RenderTo(QPrinter* printer) {
  if (!printer) return;
  QCPPainter painter(printer);
  if (!painter.isActive()) return;
  const QRectF page = printer->pageRect(QPrinter::DevicePixel);
  const int w = std::max(viewport().width(), 1);
  const int h = std::max(viewport().height(), 1);
  // Widget pixels scale to the page width: a viewport 800 wide on a page of 4800 device pixels
  // gives 6, applied to both axes so proportions hold.
  const double scale = page.width() / w;
  painter.setMode(QCPPainter::pmVectorized);
  // setMode switches each mode on, so both vectorized and no-caching are in effect.
  painter.setMode(QCPPainter::pmNoCaching);
  if (scale > 0) painter.scale(scale, scale);
  toPainter(&painter, w, h);
}

void ModelSectionView::PrintPreviewFromMenu() {
  QPrintPreviewDialog preview(this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { RenderTo(printer); });
  preview.exec();
  // Once the preview closes, the layout and cached picture are rebuilt at the widget's own size.
  RedrawAll();
}

}  // namespace xbr
