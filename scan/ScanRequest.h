#pragma once
#include "scan/ImageFormat.h"
#include "scan/ItemCut.h"
#include "scan/ScanArea.h"

#include <filesystem>
#include <string>
#include <vector>

// One item on a flatbed: the option values that set the area around it, and
// how it is cut level out of that area's scan.
struct ItemScan {
    std::vector<OptionSetting> settings;
    ItemCut cut;
};

struct ScanRequest {
    std::filesystem::path folder;
    std::string documentName = "scan";
    ImageFormat format = ImageFormat::Png;
    int jpegQuality = defaultJpegQuality;
    // Pages follow one another until the feeder is empty.
    bool batch = false;
    // All pages of the batch go into one file.
    bool oneFile = false;
    // Items lying on a flatbed, scanned one after another, each with its own
    // area and into a file of its own, level at its own size; the area the
    // device had is given back afterwards. Empty: one scan of the area as it
    // is.
    std::vector<ItemScan> itemAreas;
    // The engine's codes of the languages the pages' text is read in ("deu",
    // "eng+fra", or a choice "eng,deu,fra" of which each page is read in its
    // own), so that it can be searched; empty when no text is read.
    // Only a PDF holds text.
    std::string textLanguages;
    // Pages that lay askew are drawn level, and pages upside down or on
    // their side are turned upright, where the measure is sure. Only a PDF
    // takes the turn.
    bool straighten = false;
    // A feeder's sheets without ink (blank backs) are left out.
    bool skipBlank = false;
    // Each grey or colour PDF page is kept as one picture of the sheet
    // instead of being split into layers.
    bool onePicturePages = false;
    // A stack printed on both sides, through a feeder that reads one: this
    // press reads the fronts into one PDF, which then waits for the backs;
    // or it reads the backs, the stack turned over, into the PDF the fronts
    // began, and completes it in reading order.
    enum class Sides { One, Fronts, Backs };
    Sides sides = Sides::One;
    // How errors name the device.
    std::string deviceTitle;
};
