// Hands a survey and its model section to the forward engine and runs one
// forward calculation: the set-up the window's "Forward problem" button and
// the command line share.
#pragma once

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "model/Section2D.h"

namespace xbr {

// The engine's inputs from the dataset and the model section, made on the
// caller's thread. Everything the engine writes is its own: a copy of the
// electrodes (it ties them to mesh nodes), of the model and grid, and in every
// source empty arrays for the forward accumulators and calculated values
// (SourcesToCalculate), which the calculation fills; the observed values,
// weights and geometry the engine only reads stay shared with the dataset
// (the caller does not change them while a calculation runs). In
// polarizability mode with polarizability data the resistivity grid is a copy
// of the section's second parameter.
ForwardInputs MakeForwardInputs(const SurveyDataset& ds, const TTModelSection2d& section);

// On the caller's thread after a calculation: its calculated values (and
// forward accumulators) moved into the dataset's sources, HasCalculated set.
// False, changing nothing, when the result does not match the dataset's
// measurements (the survey changed meanwhile).
bool TakeCalculatedValues(ForwardResult result, SurveyDataset& ds);

// Background conductivity of the engine's secondary scheme: 1 / HalfSpace in
// resistivity mode, (1 − HalfSpace/100) / start resistivity in polarizability mode.
double BackgroundConductivity(const SurveyDataset& ds, const TTModelSection2d& section);

// The engine's scheme and mesh settings from the inversion settings: the one
// rule the window and the command line share. Topography does not change the
// scheme: the secondary scheme carries the shape of the ground itself.
void ApplySchemeSettings(ResForwardInvers& engine, const InversionSettings& settings);

// Any thread: the engine on inputs made by MakeForwardInputs, the calculated
// values into `result`; touches only the engine and the result. False (with
// engine.lastError) when it refused or was stopped.
bool CalculateForward(ResForwardInvers& engine, const ForwardInputs& inputs, bool rebuildMesh,
                      ForwardResult& result);

// The three steps on one thread: inputs, calculation, calculated values into
// the dataset (HasCalculated). False (with engine.lastError) when the engine
// refused or was stopped.
bool RunForward(ResForwardInvers& engine, SurveyDataset& ds, const TTModelSection2d& section,
                bool rebuildMesh);

}  // namespace xbr
