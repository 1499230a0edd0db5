// What the window program settles before it touches the instrument: that no
// other copy of it works in the same folder (TMain::FormCreate asks).
#pragma once

namespace startup {

// Claims the working folder for this copy of the program. False when another
// copy already works there: the operator has been told which, and
// mainunit::EndProcess has been called.
bool TakeStation();

}  // namespace startup
