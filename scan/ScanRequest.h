#pragma once
#include "scan/ImageFormat.h"

#include <filesystem>
#include <string>

struct ScanRequest {
    std::filesystem::path folder;
    std::string documentName = "scan";
    ImageFormat format = ImageFormat::Png;
    int jpegQuality = defaultJpegQuality;
    // Pages follow one another until the feeder is empty.
    bool batch = false;
    // All pages of the batch go into one file.
    bool oneFile = false;
    // How errors name the device.
    std::string deviceTitle;
};
