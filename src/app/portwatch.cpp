// Reading the port as data arrive (see portwatch.h).
#include "portwatch.h"

#include <QSocketNotifier>
#include <memory>

#include "comusb.h"
#include "linkhealth.h"

namespace portwatch {

namespace {

std::unique_ptr<QSocketNotifier> Notifier;

}  // namespace

void Watch(int fd) {
  Stop();
  if (fd < 0) return;
  Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, [] {
    // A hang-up keeps the port readable for ever: one look is enough, the
    // tick does the rest.
    if (linkhealth::Now != linkhealth::State::Connected || !comusb::ReadPending())
      Notifier->setEnabled(false);
  });
}

void Stop() {
  Notifier.reset();
}

}  // namespace portwatch
