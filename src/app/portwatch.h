// Takes what the instrument sends as soon as it arrives, not only on the
// next tick: a device that is unplugged takes whatever it sent and we have
// not read with it, and the last block before a hang-up is worth keeping.
// The bytes go to comusb::Pending, where the acquisition cycle finds them.
#pragma once

namespace portwatch {

// Watches the port fd (the one in comusb::SerialHandler) from the event loop.
void Watch(int fd);
// Stops watching; before the port is closed.
void Stop();

}  // namespace portwatch
