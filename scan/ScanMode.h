#pragma once
#include "scan/ImageEncoder.h"
#include "scan/OptionModel.h"

// Whether the device's current settings give black-and-white line art.
bool producesLineArt(const OptionList& options);

// The format to keep when the settings change: the one chosen, unless it
// cannot hold what the device now sends.
ImageFormat formatForSettings(ImageFormat chosen, const OptionList& options);
