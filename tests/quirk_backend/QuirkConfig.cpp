#include "QuirkConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quirk {
namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    std::string value = text.substr(first, last - first + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string expanded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto end = text.find('}', i);
        if (text.compare(i, 2, "${") == 0 && end != std::string::npos) {
            std::string name = text.substr(i + 2, end - i - 2), otherwise;
            if (const auto dash = name.find(":-"); dash != std::string::npos) {
                otherwise = name.substr(dash + 2);
                name.resize(dash);
            }
            const char* value = std::getenv(name.c_str());
            out += value && *value ? value : otherwise;
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool yes(const std::string& value)
{
    return value == "yes" || value == "true" || value == "1";
}

std::string configPath()
{
    const char* dirs = std::getenv("SANE_CONFIG_DIR");
    std::string dir = dirs ? dirs : "/etc/sane.d";
    dir = dir.substr(0, dir.find(':'));
    return dir + "/korviquirk.conf";
}

void apply(DeviceConfig& device, const std::string& key, const std::string& rawValue)
{
    const std::string value = expanded(rawValue);
    std::istringstream words(value);
    std::string first;
    words >> first;
    std::string rest;
    std::getline(words, rest);
    rest = trimmed(rest);
    if (key == "vendor") device.vendor = value;
    else if (key == "model") device.model = value;
    else if (key == "type") device.type = value;
    else if (key == "source") {
        const SourceKind kind = first == "feeder" ? SourceKind::Feeder
            : first == "duplex"                   ? SourceKind::Duplex
            : first == "back"                     ? SourceKind::Back
                                                  : SourceKind::Flatbed;
        device.sources.push_back({kind, rest});
    } else if (key == "mode") {
        const ModeKind kind = first == "lineart" ? ModeKind::Lineart
            : first == "gray"                    ? ModeKind::Gray
                                                 : ModeKind::Color;
        device.modes.push_back({kind, rest});
    }
    else if (key == "bed-width") device.bedWidth = std::atof(value.c_str());
    else if (key == "bed-length") device.bedLength = std::atof(value.c_str());
    else if (key == "page-size-options") device.pageSizeOptions = yes(value);
    else if (key == "page-height-default") device.pageHeightDefault = std::atof(value.c_str());
    else if (key == "page-height-max") device.pageHeightMax = std::atof(value.c_str());
    else if (key == "paper-width") device.paperWidth = std::atof(value.c_str());
    else if (key == "paper-length") device.paperLength = std::atof(value.c_str());
    else if (key == "sheets") device.sheets = std::atoi(value.c_str());
    else if (key == "empty-feeder") {
        device.emptyFeeder = value == "no-docs-at-read" ? EmptyFeeder::NoDocsAtRead
            : value == "jammed"                         ? EmptyFeeder::JammedAtStart
            : value == "jammed-at-read"                 ? EmptyFeeder::JammedAtRead
                                                        : EmptyFeeder::NoDocs;
    }
    else if (key == "jam-in-sheet") device.jamInSheet = std::atoi(value.c_str());
    else if (key == "page-loaded-sensor") device.pageLoadedSensor = yes(value);
    else if (key == "extra-lines") device.extraLines = std::atoi(value.c_str());
    else if (key == "unknown-length") device.unknownLength = yes(value);
    else if (key == "warm-up-seconds") device.warmUpSeconds = std::atof(value.c_str());
    else if (key == "warm-up-release-file") device.warmUpReleaseFile = value;
    else if (key == "warm-up-in") device.warmUpInRead = value == "read";
    else if (key == "resolution") device.resolution = std::atoi(value.c_str());
    else if (key == "resolution-sent") device.resolutionSent = std::atoi(value.c_str());
    else if (key == "resolution-reported") device.resolutionReported = std::atoi(value.c_str());
    else if (key == "backs-turned") device.backsTurned = yes(value);
    else if (key == "sheet-images") device.sheetImages = value;
}

}

std::vector<DeviceConfig> readConfig()
{
    std::vector<DeviceConfig> devices;
    std::ifstream file(configPath());
    std::string line;
    while (std::getline(file, line)) {
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            devices.push_back({});
            devices.back().name = line.substr(1, line.size() - 2);
            continue;
        }
        if (devices.empty())
            continue;
        const auto space = line.find_first_of(" \t");
        apply(devices.back(), line.substr(0, space), space == std::string::npos ? "" : trimmed(line.substr(space)));
    }
    for (DeviceConfig& device : devices) {
        if (device.sources.empty())
            device.sources.push_back({SourceKind::Flatbed, "Flatbed"});
        if (device.modes.empty())
            device.modes = {{ModeKind::Lineart, "Lineart"}, {ModeKind::Gray, "Gray"}, {ModeKind::Color, "Color"}};
    }
    return devices;
}

}
