// Responses of the forward calculation: geometric factors (with the exchange of
// the potential electrodes when the factor comes out negative), calculated
// apparent resistivities or polarizabilities, and the misfits between observed
// and calculated data (overall, per profile and per electrode).
#pragma once

#include "base/SurveyTypes.h"

namespace xbr {

// Geometric factor of every receiver of every source from the measurement's own
// coordinates (mirror terms for the insulating surface). When the observed
// resistances are magnitudes (!signedResistances), a negative factor of a
// receiver with P2 exchanges its P1 and P2 and the factor becomes positive.
void ComputeGeometricFactors(Asource& sources, bool signedResistances);

// Calculated apparent value of receiver r of s from its calculated resistance:
// resistivity mode (0) roaCalc = |resCalc · k|; polarizability mode (1) the
// apparent polarizability in percent, (resCalc − resEtaCalc) / resCalc · 100,
// resEtaCalc holding the response of the unpolarized model. MissingValue when
// it cannot be formed (no factor, zero resistance, no unpolarized response).
void ComputeResponse(source& s, int r, int parameterMode);

// Relative misfit of one measurement, |o − q| / max(|o|, |q|, 1e-8), with
// (o, q) = (roa, roaCalc) in resistivity mode and (res, resCalc) in
// polarizability mode; false when the observed apparent value is absent.
bool MeasurementMisfit(const source& s, int r, int parameterMode, double& misfit);

struct MisfitSummary {
  double percent = 0.0;     // 100 · mean weighted misfit over measurements with observed data
  arofdoubleM perProfile;   // the same per profileIndex (0 for a profile without observed data)
};
// Weighted misfit (a weight that is MissingValue counts as 1).
MisfitSummary ComputeMisfitPercent(const Asource& sources, int parameterMode);

// Per electrode: 100 · the mean unweighted misfit of the measurements it takes
// part in (as C1, C2, P1 or P2); 0 for an electrode without such measurements.
arofdoubleM ComputeElectrodeMisfit(const Asource& sources, int electrodeCount, int parameterMode);

}  // namespace xbr
