// What the linear and the exponential fit give together: the calorimeter's
// heat capacity C_P (heater power over heating rate) and its heat loss
// coefficient ALPHA (the exponential's rate times C_P).
#pragma once

namespace analysis {

// Does the linear fit give a heat capacity? It does when its slope is not
// flat (|A| > 1e-10) and the output is on at the interval's last record.
bool LineGivesHeatCapacity();

// Derives C_P from the linear fit when it gives one, then ALPHA from the
// exponential fit when C_P was derived on the measurement now in the list,
// and sets C_P_CurrentB and ALPHA_CurrentB. A flat line, or the output off,
// leaves C_P as it was. The chart runs this at every repaint, before it
// writes the result overlay; the command-line tool after each fit.
void DeriveHeatCapacity();

}  // namespace analysis
