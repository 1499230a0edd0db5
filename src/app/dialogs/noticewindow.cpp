// The one notice window (see noticewindow.h).
#include "noticewindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace noticewindow {

namespace {

// Earlier notices shown beneath the newest; the rest are only counted.
constexpr int ShownEarlier = 9;

// Keeps one non-modal box and its notice texts. Show prepends each text and refills the box
// through Fill. The box deletes itself on close, which nulls the QPointer, so the next Show clears
// the texts and opens a new box.
QPointer<QMessageBox> Box;
QStringList Texts;  // newest first

void Fill(const QString& caption) {
  Box->setWindowTitle(Texts.size() == 1 ? caption
                                        : QString("%1: %2 notices").arg(caption).arg(Texts.size()));
  Box->setText(Texts.first());
  QString earlier;
  for (int i = 1; i < Texts.size() && i <= ShownEarlier; ++i)
    earlier += (i > 1 ? "\n\n" : "") + Texts[i];
  // With 12 texts, the newest is the main text, texts 1 to 9 follow, and "... and 2 earlier
  // notices." is added (12 - 9 - 1).
  if (Texts.size() > ShownEarlier + 1)
    earlier += QString("\n\n... and %1 earlier notices.").arg(Texts.size() - ShownEarlier - 1);
  Box->setInformativeText(earlier.isEmpty() ? QString() : "Earlier:\n\n" + earlier);
}

}  // namespace

void Show(const QString& text, QWidget* parent, const QString& caption) {
  if (Box.isNull()) {
    Texts.clear();
    Box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    Box->setWindowModality(Qt::NonModal);
    Box->setAttribute(Qt::WA_DeleteOnClose);
  }
  Texts.prepend(text);
  Fill(caption);
  Box->show();
}

QMessageBox* Current() {
  return Box.data();
}

int Count() {
  // Texts keeps stale entries after the box closes until the next Show, so Count checks the
  // pointer.
  return Box.isNull() ? 0 : static_cast<int>(Texts.size());
}

}  // namespace noticewindow
