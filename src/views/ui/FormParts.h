// Small pieces the dialogs and windows share: colours stored as integers
// (red in the low byte, as the settings files write them), colour swatches
// for buttons and lists, and a framed row of a label with its control.
#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include <cstdint>

class QCheckBox;
class QFrame;
class QWidget;

namespace xbr {

QColor ColourFromInt(std::int32_t colour);
std::int32_t IntFromColour(const QColor& colour);

// A filled rectangle of the colour with a one-pixel frame.
QIcon ColourSwatch(std::int32_t colour, QSize size = QSize(16, 12), QColor frame = Qt::gray);

// A sunken frame holding an optional check box, the label (stretching) and
// the control at the right end.
QFrame* FramedRow(QWidget* parent, const QString& text, QWidget* control, QCheckBox* check = nullptr);

}  // namespace xbr
