#pragma once
#include <sane/sane.h>

#include <optional>

// Whether the feeder still holds paper, read from SANE's well-known
// "page-loaded" sensor; nothing where the device offers no such sensor, or
// it cannot be read now. Some feeders call their empty tray a jam: only the
// sensor can tell that from a sheet that really stuck.
std::optional<bool> feederHoldsPaper(SANE_Handle handle);
