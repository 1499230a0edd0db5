// The station lock taken at start-up (see startup.h).
#include "startup.h"

#include <QDir>
#include <QString>
#include <QTimer>
#include <iostream>
#include <string>

#include "mainunit.h"
#include "mainunit_parts.h"
#include "stationlock.h"

namespace startup {

using mainunit::Text;

bool TakeStation() {
  const stationlock::Claim claim = stationlock::Take();
  if (claim.ok) return true;
  if (claim.holder == 0 && !claim.reason.empty()) {
    // No lock file to be had (a folder we may not even read, or a link or
    // a FIFO in its place, which is left alone): no other copy known either.
    const QString text =
        QString(
            "%1; this copy works without the station lock, so it cannot tell whether "
            "another copy uses the instrument.")
            .arg(Text(claim.reason));
    std::cerr << "calorimetry: " << text.toStdString() << "\n";
    QTimer::singleShot(0, mainunit::main, [text] { mainunit::ShowNotice(text); });
    return true;
  }
  QString who = "another copy of the program";
  if (claim.holder > 0) {
    const std::string name = stationlock::ProcessName(claim.holder);
    who = QString("%1 (process %2)")
              .arg(name.empty() ? QString("another copy of the program") : Text(name))
              .arg(claim.holder);
  }
  const QString text = QString(
                           "The station is in use: %1 already works in this folder (%2). "
                           "This copy ends without touching the instrument.")
                           .arg(who, QDir::currentPath());
  // Also on the console, for a copy started from a script or a terminal.
  std::cerr << "calorimetry: " << text.toStdString() << "\n";
  mainunit::ShowMessage(mainunit::MessageKind::Warning, text);
  mainunit::EndProcess(0);
  return false;
}

}  // namespace startup
