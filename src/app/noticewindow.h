// The one notice window: a message that stays open beside the main window and
// blocks nothing. A notice that comes while it is open joins it (the newest
// text on top, the earlier ones beneath, the count in the title), so that a
// link that drops all night leaves one window, not hundreds.
#pragma once

#include <QString>

class QMessageBox;

namespace noticewindow {

// Shows text in the notice window, opening it when it is not open.
void Show(const QString& text);

// The window while it is open, otherwise nullptr.
QMessageBox* Current();

// Notices in the open window.
int Count();

}  // namespace noticewindow
