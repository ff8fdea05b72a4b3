#pragma once
#include "scan/OptionModel.h"

// Whether the device's current settings give black-and-white line art.
bool producesLineArt(const OptionList& options);
