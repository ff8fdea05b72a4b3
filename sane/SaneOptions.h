#pragma once
#include "scan/OptionModel.h"

#include <sane/sane.h>

#include <cstddef>

// How much of a device's description is believed. Longer strings are cut;
// longer lists and larger values mark a damaged descriptor and are dropped.
inline constexpr std::size_t maxOptionText = 4096;
inline constexpr int maxOptionListEntries = 4096;
inline constexpr std::size_t maxOptionListText = 64 * 1024;  // all entries of a string list together
inline constexpr SANE_Int maxOptionValueSize = 1 << 20;

// Snapshots of a device's options, and writing one back.
OptionDescriptor describeOption(int index, const SANE_Option_Descriptor& raw);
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
