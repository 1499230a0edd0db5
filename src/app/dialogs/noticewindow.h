// The one notice window: a message that stays open beside the main window and
// blocks nothing. A notice that comes while it is open joins it (the newest
// text on top, the earlier ones beneath, the count in the title), so that a
// link that drops all night leaves one window, not hundreds.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace noticewindow {

// Shows text in the notice window, opening it when it is not open: on top of
// parent, with caption as its title (and before the count of notices).
void Show(const QString& text, QWidget* parent, const QString& caption);

// The window while it is open, otherwise nullptr.
QMessageBox* Current();

// Notices in the open window.
int Count();

}  // namespace noticewindow
