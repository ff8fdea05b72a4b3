// The window's scan-to-file path (runScanJob with the same request the scanner
// panel builds), driven from the command line so that it can be timed against
// other SANE front ends on equal terms.
#include "sane/SaneOptions.h"
#include "sane/SaneScanJob.h"
#include "pages/ImageEncoder.h"
#include "scan/ScanErrors.h"

#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: korvi-scan-bench-scan [-d DEVICE] [--format png|jpeg|tiff|pdf] [--mode Color|Gray] [--depth 1|8|16]\n"
    "                             [--resolution DPI] [-l MM] [-t MM] [-x MM] [-y MM] [--test-picture NAME]\n"
    "                             [--one-file-of PAGES] [--SANE-OPTION VALUE]... FOLDER\n"
    "       korvi-scan-bench-scan --list-formats\n";

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Formats come and go with the encoders that are built in, so they are found
// by name rather than named here.
std::optional<ImageFormat> formatNamed(const std::string& name)
{
    // Either the file extension or the display name will do, in any case; the first format that
    // matches wins.
    const std::string wanted = lowered(name);
    for (ImageFormat format : allImageFormats()) {
        if (wanted == lowered(extensionFor(format)) || wanted == lowered(displayNameFor(format)))
            return format;
    }
    return std::nullopt;
}

// Reads the text as the option's own type demands. An empty result means that the text does not
// fit, or that the option is a button or a group, which take no value here.
std::optional<OptionValue> parseValue(const OptionDescriptor& option, const std::string& text)
{
    switch (option.type) {
    case OptionType::Bool: {
        const std::string value = lowered(text);
        if (value == "yes" || value == "true" || value == "1")
            return OptionValue(true);
        if (value == "no" || value == "false" || value == "0")
            return OptionValue(false);
        return std::nullopt;
    }
    case OptionType::Int:
    case OptionType::Fixed: {
        // One number or a list with commas: "1,2.5" gives {1, 2.5}. A single bad entry rejects the
        // whole text.
        std::vector<double> numbers;
        std::stringstream parts(text);
        std::string part;
        while (std::getline(parts, part, ',')) {
            char* end = nullptr;
            const double number = std::strtod(part.c_str(), &end);
            // strtod accepts an empty part as 0, as in "1,,2", so that is tested apart; a
            // remaining character catches entries such as "12mm".
            if (part.empty() || *end != '\0')
                return std::nullopt;
            numbers.push_back(number);
        }
        // An empty text never enters the loop and ends here.
        if (numbers.empty())
            return std::nullopt;
        return OptionValue(numbers);
    }
    case OptionType::String:
        return OptionValue(text);
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
    return std::nullopt;
}

bool setOption(SANE_Handle handle, const std::string& name, const std::string& text)
{
    // Read anew for each call, because setting one SANE option can change the others, their limits
    // included.
    const OptionList options = readOptions(handle);
    const OptionDescriptor* option = findOption(options, name);
    if (!option) {
        std::cerr << "korvi-scan-bench-scan: the device has no option " << name << "\n";
        return false;
    }
    const std::optional<OptionValue> value = parseValue(*option, text);
    if (!value) {
        std::cerr << "korvi-scan-bench-scan: " << text << " is no value for " << name << "\n";
        return false;
    }
    const OptionWrite written = writeOption(handle, *option, *value);
    if (written.status != SANE_STATUS_GOOD) {
        std::cerr << "korvi-scan-bench-scan: setting " << name << " to " << text
                  << " failed: " << sane_strstatus(written.status) << "\n";
        return false;
    }
    return true;
}

// Gives the option's first number as the device now reports it, which may differ from the one
// asked for. Empty when the option is missing, is not numeric or has no value.
std::optional<double> numberOption(SANE_Handle handle, const std::string& name)
{
    const OptionList options = readOptions(handle);
    const OptionDescriptor* option = findOption(options, name);
    if (!option)
        return std::nullopt;
    const auto* numbers = std::get_if<std::vector<double>>(&option->value);
    if (!numbers || numbers->empty())
        return std::nullopt;
    return numbers->front();
}

std::string formatNumber(double value)
{
    std::ostringstream out;
    // The stream's default of six significant digits applies: 215.9 stays "215.9", while 1234567
    // becomes "1.23457e+06". parseValue reads both forms.
    out << value;
    return out.str();
}

// Resident memory now and at its peak, in kB; -1 stands for a line that was not found.
struct Memory {
    long rssKb = -1;
    long hwmKb = -1;
};

Memory memoryNow()
{
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    std::string unit;
    while (status >> key) {
        // Reading value and unit uses up the line, so the next word is a key again; lines with
        // other keys are skipped whole.
        if (key == "VmRSS:" && status >> value >> unit)
            memory.rssKb = value;
        else if (key == "VmHWM:" && status >> value >> unit)
            memory.hwmKb = value;
        else
            status.ignore(1 << 16, '\n');
    }
    return memory;
}

// Lets VmHWM report the peak of the scan alone rather than of the whole run.
bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the write could still sit in the buffer, and a refusal by the kernel would
    // come too late for the result.
    clear.flush();
    return static_cast<bool>(clear);
}

struct Arguments {
    std::string device = "test:0";
    std::string format = "png";
    // A list and not a map: options are set in the order given, which matters when one changes
    // what another allows, and a repeated name is set twice.
    std::vector<std::pair<std::string, std::string>> options;
    // Keyed by the switch's letter, in millimetres. A missing key leaves that side as the device
    // has it.
    std::map<char, double> geometry;
    std::string folder;
    bool listFormats = false;
    // A batch of this many pages into one file; 0: one page.
    int oneFileOf = 0;
};

// Turns the command line into Arguments, or gives nothing when main should print the usage. Except
// for --list-formats, each switch takes the next word as its value, even one that starts with a
// dash, so "-l -5" reads as -5.
std::optional<Arguments> parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--list-formats") {
            arguments.listFormats = true;
            continue;
        }
        // A lone "-" is too short for a switch and counts as the folder.
        const bool takesValue = word.size() > 1 && word[0] == '-';
        if (!takesValue) {
            // Only one folder is accepted; a second bare word is an error.
            if (!arguments.folder.empty())
                return std::nullopt;
            arguments.folder = word;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (word == "-d" || word == "--device") {
            arguments.device = value;
        } else if (word == "--format") {
            arguments.format = value;
        } else if (word == "--one-file-of") {
            arguments.oneFileOf = std::atoi(value.c_str());
            // atoi gives 0 for text that is no number, so this rejects it too and leaves 0 to mean
            // that the switch was not given.
            if (arguments.oneFileOf < 1)
                return std::nullopt;
        } else if (word == "-l" || word == "-t" || word == "-x" || word == "-y") {
            char* end = nullptr;
            const double mm = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0')
                return std::nullopt;
            arguments.geometry[word[1]] = mm;
        } else if (word.rfind("--", 0) == 0 && word.size() > 2) {
            // Any other long switch is taken as a device option: "--resolution 300" becomes
            // {"resolution", "300"}. This branch must stay behind the program's own long switches,
            // or it would swallow them. Whether the device has the option shows only in setOption.
            arguments.options.emplace_back(word.substr(2), value);
        } else {
            return std::nullopt;
        }
    }
    if (!arguments.listFormats && arguments.folder.empty())
        return std::nullopt;
    return arguments;
}

// The device wants two corners, so width and height are added to the top left one, which therefore
// has to be set first: -l 10 -x 100 sets tl-x to 10 and br-x to 110.
bool setGeometry(SANE_Handle handle, const std::map<char, double>& geometry)
{
    // Like scanimage: -l/-t move the corner, -x/-y are the width and height from it.
    const auto given = [&](char key) { return geometry.count(key) > 0; };
    if (given('l') && !setOption(handle, "tl-x", formatNumber(geometry.at('l'))))
        return false;
    if (given('t') && !setOption(handle, "tl-y", formatNumber(geometry.at('t'))))
        return false;
    if (given('x')) {
        // Read back from the device, so the width counts from the corner it really took, or from
        // its present one without -l. A device that reports no number counts as 0.
        const double left = numberOption(handle, "tl-x").value_or(0);
        if (!setOption(handle, "br-x", formatNumber(left + geometry.at('x'))))
            return false;
    }
    if (given('y')) {
        const double top = numberOption(handle, "tl-y").value_or(0);
        if (!setOption(handle, "br-y", formatNumber(top + geometry.at('y'))))
            return false;
    }
    return true;
}

}

// Ends with 2 for a wrong command line, 3 for a format this build cannot write, 1 when the device
// or the scan fails, and 0 otherwise. The format is checked before SANE starts, so a missing
// encoder is reported without touching a device.
int main(int argc, char** argv)
{
    const std::optional<Arguments> parsed = parseArguments(argc, argv);
    if (!parsed) {
        std::cerr << usage;
        return 2;
    }
    const Arguments& arguments = *parsed;
    if (arguments.listFormats) {
        for (ImageFormat format : allImageFormats())
            std::cout << lowered(displayNameFor(format)) << "\n";
        return 0;
    }
    const std::optional<ImageFormat> format = formatNamed(arguments.format);
    if (!format) {
        std::cerr << "korvi-scan-bench-scan: this build writes no " << arguments.format << " files\n";
        return 3;
    }

    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        std::cerr << "korvi-scan-bench-scan: sane_init failed\n";
        return 1;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status opened = sane_open(arguments.device.c_str(), &handle);
    if (opened != SANE_STATUS_GOOD || !handle) {
        std::cerr << "korvi-scan-bench-scan: cannot open " << arguments.device << ": " << sane_strstatus(opened)
                  << "\n";
        sane_exit();
        return 1;
    }
    // Set before the geometry, since an option such as the source can change the area the device
    // allows. From here on each early return closes the handle before sane_exit.
    for (const auto& [name, value] : arguments.options) {
        if (!setOption(handle, name, value)) {
            sane_close(handle);
            sane_exit();
            return 1;
        }
    }
    if (!setGeometry(handle, arguments.geometry)) {
        sane_close(handle);
        sane_exit();
        return 1;
    }

    ScanRequest request;
    request.folder = std::filesystem::absolute(arguments.folder);
    request.format = *format;
    request.deviceTitle = arguments.device;
    // Pages follow one another on any source until the batch is stopped at
    // the start of the page after the last: the virtual feeder holds only ten.
    request.batch = arguments.oneFileOf > 0;
    request.oneFile = arguments.oneFileOf > 0;
    std::atomic<bool> cancel{false};
    int pagesStarted = 0;

    std::vector<std::filesystem::path> saved;
    std::chrono::steady_clock::time_point started;
    // Stays at -1 when no file is saved, and is printed that way.
    std::chrono::duration<double> toFirstFile{-1};
    // The callbacks capture the variables above by reference, so those must outlive runScanJob.
    ScanJobEvents events;
    events.progress = [](double) {};
    events.pageSaved = [&](const std::filesystem::path& file) {
        if (saved.empty())
            toFirstFile = std::chrono::steady_clock::now() - started;
        saved.push_back(file);
    };
    events.failed = [](const ScanError& error) {
        std::cerr << "korvi-scan-bench-scan: " << error.message << " " << error.failureReason << "\n";
    };
    events.pageStarted = [&](const ImageLayout&) {
        // With --one-file-of 3 the count passes 3 when the fourth page starts, and only then is
        // the batch cancelled, after three whole pages.
        if (request.batch && ++pagesStarted > arguments.oneFileOf)
            cancel = true;
    };

    // Taken before the reset, which would wipe the earlier peak. If the reset fails, peak_reset=0
    // in the output tells that hwm_scan_kb covers the whole run.
    const Memory before = memoryNow();
    const bool peakReset = resetPeakMemory();
    started = std::chrono::steady_clock::now();
    const ScanOutcome outcome = runScanJob(handle, request, cancel, events);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // Read after the clock has stopped, so that going through /proc does not count, and before the
    // device is closed.
    const Memory after = memoryNow();

    sane_close(handle);
    sane_exit();

    // Paths go to standard output and the measurements to standard error, so a script can read
    // them apart.
    for (const auto& file : saved)
        std::cout << file.string() << "\n";
    // One line for the benchmark script to read; kB as in /proc.
    std::cerr << "bench: rss_before_kb=" << before.rssKb << " hwm_before_kb=" << before.hwmKb
              << " hwm_scan_kb=" << after.hwmKb << " peak_reset=" << (peakReset ? 1 : 0)
              << " scan_seconds=" << took.count() << " saved_seconds=" << toFirstFile.count() << "\n";
    // A batch is normally stopped by the cancel above, so for it any outcome but Failed counts as
    // an end; a single page must be Completed. Either way at least one file must have been saved.
    const bool ended = outcome == ScanOutcome::Completed || (request.batch && outcome != ScanOutcome::Failed);
    return ended && !saved.empty() ? 0 : 1;
}
