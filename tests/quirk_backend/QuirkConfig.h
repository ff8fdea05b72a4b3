// The devices of the tests' quirk backend, read from its configuration file
// (korviquirk.conf in the first directory of SANE_CONFIG_DIR). Each section
// "[name]" is one device; every key is optional, so a bare section is a
// well-behaved flatbed. A value may name an environment variable as
// ${NAME}, or ${NAME:-default} to say what an unset or empty one stands for,
// so a test can point a device at a file or a paper of its own.
#pragma once

#include <string>
#include <vector>

namespace quirk {

enum class SourceKind { Flatbed, Feeder, Duplex, Back };
enum class ModeKind { Lineart, Gray, Color };
enum class EmptyFeeder { NoDocs, NoDocsAtRead, JammedAtStart, JammedAtRead };

struct Source {
    SourceKind kind;
    std::string word;
};

struct Mode {
    ModeKind kind;
    std::string word;
};

struct DeviceConfig {
    std::string name;
    std::string vendor = "Korvi";
    std::string model = "Quirk scanner";
    std::string type = "flatbed scanner";
    std::vector<Source> sources;
    std::vector<Mode> modes;
    double bedWidth = 215.9;
    double bedLength = 355.6;
    // The page-height and page-width options, and their defaults.
    bool pageSizeOptions = false;
    double pageHeightDefault = 279.4;
    double pageHeightMax = 5588.0;
    // The paper in the feeder or on the glass.
    double paperWidth = 210.0;
    double paperLength = 297.0;
    int sheets = 3;
    EmptyFeeder emptyFeeder = EmptyFeeder::NoDocs;
    int jamInSheet = 0;
    // A "page-loaded" sensor that reads whether sheets are left in the feeder.
    bool pageLoadedSensor = false;
    // Lines sent beyond (or, negative, short of) what the parameters said.
    int extraLines = 0;
    bool unknownLength = false;
    double warmUpSeconds = 0;
    std::string warmUpReleaseFile;
    bool warmUpInRead = false;
    int resolution = 300;  // dpi, the option's value at first
    int resolutionSent = 0;
    int resolutionReported = 0;
    bool backsTurned = false;
    // A folder of the test's sheets, DIR/N.pgm for the page numbered N; the
    // drawing where none is given or a file is missing.
    std::string sheetImages;
};

std::vector<DeviceConfig> readConfig();

}
