// Entry point of the window program: the window searches for the instrument
// while it is being created and is shown only afterwards.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "mainunit.h"
#include "uheap.h"

namespace {

const char* const Usage =
    "Usage: calorimetry [--offline | --help | --version]\n"
    "The calorimetry station's window program. It finds the instrument on\n"
    "/dev/ttyACM0 to /dev/ttyACM3, polls it once a second, records and plots a\n"
    "measurement, drives the heater and fits stretches of the curve.\n"
    "\n"
    "It works in the current folder: it reads the heater resistance from\n"
    "param.dat (4.6 ohms when the file is missing), saves and loads measurements\n"
    "in measures/ and writes chart images to prints/. Started from the desktop\n"
    "menu it works in ~/Calorimetry, which is created on first use.\n"
    "\n"
    "Your user needs read and write access to the instrument's port, usually\n"
    "through membership of the dialout group (then log in again).\n"
    "\n"
    "  --offline  open without the instrument, to load, analyse and save\n"
    "             measurements and chart images; no port is searched\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n"
    "\n"
    "Exit code 0, also when no instrument answers (\"Cannot connect to USB\").\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before the toolkit starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("calorimetry " CALORIMETRY_VERSION);
      return 0;
    }
  }
  // Other arguments are the toolkit's (-platform, -style, ...).
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--offline") == 0) mainunit::OfflineStart = true;
  numerics::KeepFreedMemory();
  // Qt 6 scales windows to the screen's resolution on its own.
  QApplication application(argc, argv);
  auto* window = new mainunit::TMain;
  window->show();
  // The loop never returns: closing, "Quit" and a missing instrument end the
  // process from inside their handlers.
  return application.exec();
}
