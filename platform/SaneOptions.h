#pragma once
#include "scan/OptionModel.h"

#include <sane/sane.h>

// Snapshots of a device's options, and writing one back.
OptionDescriptor readOption(SANE_Handle handle, int index);
OptionList readOptions(SANE_Handle handle);

struct OptionWrite {
    SANE_Status status = SANE_STATUS_GOOD;
    SANE_Int info = 0;
};
OptionWrite writeOption(SANE_Handle handle, const OptionDescriptor& option, const OptionValue& value);

// Reads the option's value into the snapshot; leaves it empty where the
// option has none to read.
void refreshValue(SANE_Handle handle, OptionDescriptor& option);
