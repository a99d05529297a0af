// Hands a survey and its model section to the forward engine and runs one
// forward calculation: the set-up the window's "Forward problem" button and
// the command line share.
#pragma once

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "model/Section2D.h"

namespace xbr {

// The engine's inputs from the dataset and the model section. Electrodes,
// Sources and Spacings are shared with the dataset and layer 0 with the
// section (the engine reads the live model); the row boundaries are copied.
// In polarizability mode with polarizability data the resistivity grid is a
// copy of the section's second parameter.
ForwardInputs MakeForwardInputs(const SurveyDataset& ds, const TTModelSection2d& section);

// Background conductivity of the engine's secondary scheme: 1 / HalfSpace in
// resistivity mode, (1 − HalfSpace/100) / start resistivity in polarizability mode.
double BackgroundConductivity(const SurveyDataset& ds, const TTModelSection2d& section);

// The scheme a forward calculation runs in: the requested one, except that a
// model with topography is calculated in the total scheme.
bool UseSecondaryScheme(bool requested, const SurveyDataset& ds, const TTModelSection2d& section);

// Sets the engine up from the dataset and the section and runs a forward
// calculation; on success the dataset has calculated values (HasCalculated).
// False (with engine.lastError) when the engine refused or was stopped.
bool RunForward(ResForwardInvers& engine, SurveyDataset& ds, const TTModelSection2d& section,
                bool rebuildMesh);

}  // namespace xbr
