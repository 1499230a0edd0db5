// The look and behaviour of TMain's own widgets: the button faces and the
// spin fields that keep every digit they are given.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QPushButton>
#include <algorithm>

namespace mainunit {

void SetFace(QPushButton* button, const QColor& colour) {
  // A style sheet replaces the platform's bevel, so the border, the pressed
  // look and the focus mark are drawn here too; the focus matters because a
  // key on "T heater [C]" sends the heater target.
  button->setProperty("face", colour);
  button->setStyleSheet(QString("QPushButton { background-color: rgb(%1, %2, %3);"
                                " border: 1px solid rgb(96, 96, 96); border-radius: 3px; }"
                                " QPushButton:focus { border: 2px solid rgb(0, 0, 160); }"
                                " QPushButton:pressed { background-color: rgb(%4, %5, %6); }"
                                " QPushButton:disabled { color: rgb(112, 112, 112); }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(colour.darker(130).red())
                            .arg(colour.darker(130).green())
                            .arg(colour.darker(130).blue()));
}

QColor Face(const QPushButton* button) {
  return button->property("face").value<QColor>();
}

// ---- spin fields ----------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  // Six decimals inside, two on screen (textFromValue).
  setDecimals(6);
}

QString SpinEdit::textFromValue(double value) const {
  QLocale shown = locale();
  shown.setNumberOptions(QLocale::OmitGroupSeparator);
  return shown.toString(value, 'f', 2);
}

double SpinEdit::valueFromText(const QString& text) const {
  // The box re-reads its own text on Enter and on leaving the field; the
  // two-decimal text of the current value must give that value back, not
  // the value rounded to two decimals.
  if (text == textFromValue(value())) return value();
  return QDoubleSpinBox::valueFromText(text);
}

bool SpinEdit::ReadNumber(const QString& text, double& value) const {
  QString number = text;
  if (number.startsWith(prefix())) number.remove(0, prefix().size());
  if (number.endsWith(suffix())) number.chop(suffix().size());
  bool ok = false;
  value = locale().toDouble(number.trimmed(), &ok);
  return ok && std::isfinite(value);
}

QValidator::State SpinEdit::validate(QString& text, int& pos) const {
  const QValidator::State state = QDoubleSpinBox::validate(text, pos);
  if (state != QValidator::Invalid) return state;
  // The box calls a complete number outside the range invalid and drops the
  // keystroke; the operator is to see what was typed, and Enter clamps it.
  double typed = 0;
  return ReadNumber(text, typed) ? QValidator::Intermediate : QValidator::Invalid;
}

void SpinEdit::fixup(QString& text) const {
  // Called on Enter and on focus-out for text that is not acceptable as it
  // stands. A number outside the range becomes the nearest end of the range;
  // anything else falls back to the value the field had.
  double typed = 0;
  if (!ReadNumber(text, typed)) return;
  const double kept = std::clamp(typed, minimum(), maximum());
  text = textFromValue(kept);
  if (kept != typed && Clamped) Clamped(typed, kept);
}

}  // namespace mainunit
