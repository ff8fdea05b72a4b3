#pragma once
#include "scan/ImageFormat.h"
#include "scan/ImageLayout.h"
#include "scan/OptionModel.h"

// Which format a page is written in: every rule on it lives here.

// The lossless formats take grey at 1, 8 and 16 bits and colour at 8 and 16;
// PNG has no 1-bit colour, so colour line art is no image for any of them.
bool losslessFormatsHold(const ImageLayout& layout);

// Line art cannot be stored as JPEG without turning it into grey noise.
bool formatSuits(ImageFormat format, const ImageLayout& layout);

// The chosen format, or PNG for a page the chosen one cannot hold.
ImageFormat formatForPage(ImageFormat chosen, const ImageLayout& layout);

// Whether a press of Scan gives one file for all its pages: asked for, with
// a feeder, in a format that holds many pages.
bool oneFileForBatch(ImageFormat format, bool batch, bool asked);

// Whether a press of Scan can read one side of a two-sided stack: one file
// for the batch, and a PDF, whose page tree can be put in reading order.
bool twoSidedDocumentFor(ImageFormat format, bool batch, bool oneFile);

// The format to keep when the settings change: the one chosen, unless it
// cannot hold what the device now sends.
ImageFormat formatForSettings(ImageFormat chosen, const OptionList& options);
