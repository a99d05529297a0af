/*
 * Holds helpers that dialogs share: converting colours between QColor and 0x00BBGGRR integers,
 * painting small framed swatch icons, and building a framed label row. ColourFromInt reads only
 * the low 24 bits, and IntFromColour writes only those, so a top byte is lost on a round trip.
 */
#include "views/ui/FormParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace xbr {

QColor ColourFromInt(std::int32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

std::int32_t IntFromColour(const QColor& c) {
  return static_cast<std::int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QIcon ColourSwatch(std::int32_t colour, QSize size, QColor frame) {
  QPixmap pixmap(size);
  pixmap.fill(ColourFromInt(colour));
  QPainter painter(&pixmap);
  painter.setPen(frame);
  // The frame is drawn at width - 1 and height - 1 so that its right and bottom lines stay inside
  // the pixmap.
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  return QIcon(pixmap);
}

QFrame* FramedRow(QWidget* parent, const QString& text, QWidget* control, QCheckBox* check) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(2);
  if (check) row->addWidget(check);
  // The label gets stretch 1, which pushes the control to the right end of the row.
  row->addWidget(new QLabel(text, frame), 1);
  if (control) row->addWidget(control);
  return frame;
}

}  // namespace xbr
