// A measurement of the survey by (source index, receiver index): the order of
// Sources and, within a source, of its receivers.
#pragma once

namespace xbr {

// (-1, -1) names no measurement.
struct MeasurementRef {
  int source = -1;
  int receiver = -1;
  bool Valid() const { return source >= 0 && receiver >= 0; }
  friend bool operator==(const MeasurementRef&, const MeasurementRef&) = default;
};

}  // namespace xbr
