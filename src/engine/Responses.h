// Responses of the forward calculation: geometric factors (with the exchange of
// the potential electrodes when the factor comes out negative), and later the
// apparent resistivities, misfits and potential fields.
#pragma once

#include "data/SurveyTypes.h"

namespace xbr {

// Geometric factor of every receiver of every source from the measurement's own
// coordinates (mirror terms for the insulating surface). When the observed
// resistances are magnitudes (!signedResistances), a negative factor of a
// receiver with P2 exchanges its P1 and P2 and the factor becomes positive.
void ComputeGeometricFactors(Asource& sources, bool signedResistances);

}  // namespace xbr
