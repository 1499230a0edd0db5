// The classical estimates of a drop's sample heat capacity, beside the drop
// model's: Regnault-Pfaundler and Dickinson from the drifts of the fore and
// the after period. The drop finder (FindDrop, drop.h) lives beside them:
// neither needs the model.
#pragma once

#include <cstddef>
#include <vector>

#include "drop.h"

namespace analysis {

// From the records' times t (s) and temperatures y (degC), the fore period
// ending at record kf and the after period from record ka on, with the
// vessel's heat capacity C (J/degC) and the sample's temperature TC (degC)
// when dropped: sets out.C_SAMPLE_RP, and out.C_SAMPLE_DICKINSON with
// out.DICKINSON_TX, where they come out finite.
void ClassicalEstimates(const std::vector<double>& t, const std::vector<double>& y, std::size_t kf,
                        std::size_t ka, double C, double TC, DropResult& out);

}  // namespace analysis
