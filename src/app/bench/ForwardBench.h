// Accuracy and speed of the forward engine on the reference surveys: the
// calculated apparent resistivities against the exact values of a homogeneous
// half-space and of a two-layer earth, and the time and memory of a forward
// calculation.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/SurveyDataset.h"

namespace xbr::bench {

// Reads native survey text and prepares it; false when the text is refused.
bool PrepareSurveyText(const std::string& text, SurveyDataset& ds);

// One accuracy figure set: |error| in percent over the measurements.
struct AccuracyRow {
  std::string survey;  // "XH-M", "XH-L", "surface line"
  std::string model;   // "half-space" or "two-layer"
  std::string scheme;  // "total" or "secondary"
  int intermediate = 0;  // intermediate boundaries of the mesh constructor
  int measurements = 0;
  int cells = 0;
  int waves = 0;
  double fitError = 0;  // wavenumber fit error E
  double median = 0, p95 = 0, max = 0;
  // The same over the measurements with |geometric factor| <= 1000 m, which
  // leaves out the near-null arrangements that magnify every error.
  int moderate = 0;
  double moderateMedian = 0, moderateP95 = 0;
  double seconds = 0;
};

// Runs every reference survey in both schemes on the mesh constructor's grid
// with the given intermediate boundary counts; the two-layer model (100 ohm-m
// down to 10 m, 10 ohm-m below) uses only measurements whose electrodes all lie
// above 10 m.
std::vector<AccuracyRow> ForwardAccuracy(const std::vector<int>& intermediates);

// (name, value, unit) lines: forward time of XH-M and XH-L (median of `runs`),
// time per factorisation and per solve, wavenumbers, peak memory.
struct Figure {
  std::string name;
  double value;
  std::string unit;
};
std::vector<Figure> ForwardSpeed(int runs);

}  // namespace xbr::bench
