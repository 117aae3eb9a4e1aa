// What each model's backend (firmware/model5360, firmware/model5310) gives
// the start-up: the tables it fills for the layers below it (the finishing's
// parts, its own status items, ramps and ribbon media), registered before the
// firmware's objects are built, and its own devices, built among the shared
// ones.
#pragma once

#include <cstdint>

void RegisterModelBackend();

// The points of the start-up where a model's own devices are built, each
// right after the shared devices of its kind.
enum class EModelDevices : uint8_t {
  kInputPorts,
  kBinarySensors,
  kAdSensors,
  kMotors,
  kEncoderCounters,
  kSteppers,
  kSlitters,
  kSlitWaste,
  kRibbonMode,
};
// The backend builds its devices of that point (none where it has none).
void ConstructModelDevices(EModelDevices point);
