// The one notice window (see noticewindow.h).
#include "noticewindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "mainunit.h"
#include "mainunit_parts.h"

namespace noticewindow {

namespace {

// Earlier notices shown beneath the newest; the rest are only counted.
constexpr int ShownEarlier = 9;

// Tracks the open window. The window deletes itself on closing, and the pointer then reads null.
// That tells Show to open a new window and Count to report 0.
QPointer<QMessageBox> Box;
QStringList Texts;  // newest first

void Fill() {
  Box->setWindowTitle(Texts.size() == 1
                          ? mainunit::Caption
                          : QString("%1: %2 notices").arg(mainunit::Caption).arg(Texts.size()));
  Box->setText(Texts.first());
  QString earlier;
  // Entries 1 to ShownEarlier follow the newest. With 12 notices, entries 1 to 9 are listed, and
  // the line below adds "... and 2 earlier notices."
  for (int i = 1; i < Texts.size() && i <= ShownEarlier; ++i)
    earlier += (i > 1 ? "\n\n" : "") + Texts[i];
  if (Texts.size() > ShownEarlier + 1)
    earlier += QString("\n\n... and %1 earlier notices.").arg(Texts.size() - ShownEarlier - 1);
  Box->setInformativeText(earlier.isEmpty() ? QString() : "Earlier:\n\n" + earlier);
}

}  // namespace

void Show(const QString& text) {
  if (Box.isNull()) {
    // Notices of a window that has already closed are dropped, so the count starts again at one.
    Texts.clear();
    Box = new QMessageBox(QMessageBox::Information, mainunit::Caption, text, QMessageBox::Ok,
                          mainunit::main);
    Box->setWindowModality(Qt::NonModal);
    Box->setAttribute(Qt::WA_DeleteOnClose);
  }
  Texts.prepend(text);
  Fill();
  Box->show();
}

QMessageBox* Current() {
  return Box.data();
}

int Count() {
  return Box.isNull() ? 0 : static_cast<int>(Texts.size());
}

}  // namespace noticewindow
