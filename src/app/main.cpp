// Entry point of the window program: the window searches for the instrument
// while it is being created and is shown only afterwards.
#include <QApplication>

#include "mainunit.h"

int main(int argc, char* argv[]) {
  // Qt 6 scales windows to the screen's resolution on its own.
  QApplication application(argc, argv);
  auto* window = new mainunit::TMain;
  window->show();
  // The loop never returns: closing, "Quit" and a missing instrument end the
  // process from inside their handlers.
  return application.exec();
}
