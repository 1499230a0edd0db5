// Working without the instrument: the not-connected message's second button,
// and the window on files alone ("Redrow", the analyses, "Save", "Save
// image"), with the instrument's controls disabled and saying why.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace mainunit {

bool Offline = false;
bool OfflineStart = false;

namespace {

bool AskNoLinkBox(const QString& text) {
  QMessageBox box(QMessageBox::Information, Caption, text, QMessageBox::Ok, main);
  QPushButton* files = box.addButton("Open without instrument", QMessageBox::AcceptRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return box.clickedButton() == files;
}

}  // namespace

std::function<bool(const QString&)> AskNoLink = AskNoLinkBox;

void GoOffline() {
  Offline = true;
  const QString why = "\n\n" + Wrapped(
                                   "Not available: the program works without the instrument "
                                   "(no instrument answered, or it was started with "
                                   "--offline). Restart it with the instrument attached to "
                                   "use this.");
  QWidget* instrumentControls[] = {main->ManualButton, main->TempheaterButton,
                                   main->UoutButton,   main->TempheaterEdit,
                                   main->UEdit,        main->StartButton,
                                   main->poweredit,    main->Tempheater,
                                   main->Uout,         main->T,
                                   main->T0Edit};
  for (QWidget* control : instrumentControls) {
    control->setEnabled(false);
    control->setToolTip(control->toolTip() + why);
  }
  // The first control that still works takes the focus from "T heater [C]".
  main->RedrawButton->setFocus();
  main->setWindowTitle(Caption);
  UpdateStatus();
}

}  // namespace mainunit
