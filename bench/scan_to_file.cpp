// The window's scan-to-file path (runScanJob with the same request the scanner
// panel builds), driven from the command line so that it can be timed against
// other SANE front ends on equal terms.
//
// With --text the pages' text is read beside the scanner as in the window: a
// TextStage with the real helper, found where the window finds it. The
// program then waits for the stage to finish every page, and tells per page,
// on stderr, when it arrived and was named and what the program and the
// helper held in memory once its text was in.
#include "sane/SaneOptions.h"
#include "sane/SaneScanJob.h"
#include "pages/codecs/ImageEncoder.h"
#include "pages/text/TextStage.h"
#include "scan/ScanErrors.h"

#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>

namespace {

constexpr const char* usage =
    "usage: korvi-scan-bench-scan [-d DEVICE] [--format png|jpeg|tiff|pdf] [--mode Color|Gray] [--depth 1|8|16]\n"
    "                             [--resolution DPI] [-l MM] [-t MM] [-x MM] [-y MM] [--test-picture NAME]\n"
    "                             [--one-file-of PAGES | --batch-of PAGES] [--text LANGUAGES] [--one-picture]\n"
    "                             [--SANE-OPTION VALUE]... FOLDER\n"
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

Memory memoryOf(const std::string& process)
{
    Memory memory;
    std::ifstream status("/proc/" + process + "/status");
    std::string key;
    long value = 0;
    std::string unit;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value >> unit)
            memory.rssKb = value;
        else if (key == "VmHWM:" && status >> value >> unit)
            memory.hwmKb = value;
        else
            status.ignore(1 << 16, '\n');
    }
    return memory;
}

Memory memoryNow()
{
    return memoryOf("self");
}

// The recognition helper, a child of one of this program's threads (the
// text stage's), found by name: the stage does not say which process it runs.
std::string helperProcess()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return {};
    std::string found;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        std::string child;
        while (found.empty() && children >> child) {
            std::ifstream comm("/proc/" + child + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "korvi-scan-ocr")
                found = child;
        }
    }
    ::closedir(tasks);
    return found;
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

// One page of the run, in seconds since the scan began: -1 for what did not happen.
struct PageTimes {
    double started = -1;  // the device started it
    double ended = -1;    // its last line came
    double named = -1;    // its file, or the document holding it, was named
    bool textMissing = false;
    // Once its text was in (with --text).
    Memory window;
    Memory helper;
};

struct Arguments {
    std::string device = "test:0";
    std::string format = "png";
    std::vector<std::pair<std::string, std::string>> options;
    std::map<char, double> geometry;
    std::string folder;
    bool listFormats = false;
    // A batch of this many pages into one file; 0: one page.
    int oneFileOf = 0;
    // A batch of this many pages, each into a file of its own; 0: none.
    int batchOf = 0;
    // The languages the pages' text is read in; empty: no text.
    std::string text;
    // Each PDF page kept as one picture, as the window's check box keeps it.
    bool onePicture = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--list-formats") {
            arguments.listFormats = true;
            continue;
        }
        if (word == "--one-picture") {
            arguments.onePicture = true;
            continue;
        }
        const bool takesValue = word.size() > 1 && word[0] == '-';
        if (!takesValue) {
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
        } else if (word == "--one-file-of" || word == "--batch-of") {
            int& pages = word == "--batch-of" ? arguments.batchOf : arguments.oneFileOf;
            pages = std::atoi(value.c_str());
            if (pages < 1 || (arguments.batchOf > 0 && arguments.oneFileOf > 0))
                return std::nullopt;
        } else if (word == "--text") {
            if (value.empty())
                return std::nullopt;
            arguments.text = value;
        } else if (word == "-l" || word == "-t" || word == "-x" || word == "-y") {
            char* end = nullptr;
            const double mm = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0')
                return std::nullopt;
            arguments.geometry[word[1]] = mm;
        } else if (word.rfind("--", 0) == 0 && word.size() > 2) {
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
    if (!arguments.text.empty() && *format != ImageFormat::Pdf) {
        std::cerr << "korvi-scan-bench-scan: --text needs --format pdf, the format that holds text\n";
        return 2;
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
    request.textLanguages = arguments.text;
    request.onePicturePages = arguments.onePicture;
    // Pages follow one another on any source until the batch is stopped at
    // the start of the page after the last: the virtual feeder holds only ten.
    const int batchPages = std::max(arguments.oneFileOf, arguments.batchOf);
    request.batch = batchPages > 0;
    request.oneFile = arguments.oneFileOf > 0;
    std::atomic<bool> cancel{false};

    // Told from the scanner's thread and, with text, from the stage's.
    std::mutex mutex;
    // The text stage's pages and work not yet done.
    std::mutex waitMutex;
    std::condition_variable waitChanged;
    int stillWaiting = 0;
    std::vector<std::filesystem::path> saved;
    std::vector<PageTimes> pages;
    std::chrono::steady_clock::time_point started;
    std::chrono::duration<double> toFirstFile{-1};
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // A page's text is in when the engine starts on the next one, or when the
    // page (or the document) is named.
    const auto textIn = [&](std::size_t page) {
        if (page >= pages.size() || pages[page].helper.rssKb >= 0)
            return;
        pages[page].window = memoryNow();
        const std::string helper = helperProcess();
        if (!helper.empty())
            pages[page].helper = memoryOf(helper);
    };
    const auto named = [&](const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        if (saved.empty())
            toFirstFile = std::chrono::steady_clock::now() - started;
        saved.push_back(file);
        const double now = since();
        // A document names all its pages at once; otherwise each file is the next page.
        const std::size_t first = request.oneFile ? 0 : saved.size() - 1;
        const std::size_t last = request.oneFile ? pages.size() : std::min(saved.size(), pages.size());
        for (std::size_t page = first; page < last; ++page)
            pages[page].named = now;
        if (!arguments.text.empty() && last > 0)
            textIn(last - 1);
    };
    ScanJobEvents events;
    events.progress = [](double) {};
    events.pageSaved = named;
    events.failed = [](const ScanError& error) {
        std::cerr << "korvi-scan-bench-scan: " << error.message << " " << error.failureReason << "\n";
    };
    events.pageStarted = [&](const ImageLayout&) {
        std::lock_guard lock(mutex);
        if (request.batch && static_cast<int>(pages.size()) >= batchPages) {
            cancel = true;
            return;
        }
        PageTimes page;
        page.started = page.ended = since();
        pages.push_back(page);
    };
    // Once per line: a clock read costs next to nothing beside a line's encoding.
    events.lineArrived = [&](const std::uint8_t*) {
        const double now = since();
        std::lock_guard lock(mutex);
        if (!pages.empty())
            pages.back().ended = now;
    };

    std::optional<TextStage> stage;
    if (!arguments.text.empty()) {
        stage.emplace();
        // Told under the stage's own lock: only a lock of its own is taken here.
        stage->setWaitingChanged([&](int waiting) {
            {
                std::lock_guard lock(waitMutex);
                stillWaiting = waiting;
            }
            waitChanged.notify_all();
        });
        events.textStage = &*stage;
        events.later.saved = named;
        events.later.reading = [&](int page) {
            std::lock_guard lock(mutex);
            if (page >= 2)
                textIn(static_cast<std::size_t>(page) - 2);
        };
        events.later.textMissing = [&](int page) {
            std::lock_guard lock(mutex);
            if (page >= 1 && static_cast<std::size_t>(page) <= pages.size())
                pages[static_cast<std::size_t>(page) - 1].textMissing = true;
        };
        events.later.failed = [&](int errorNumber) {
            std::cerr << "korvi-scan-bench-scan: the folder did not take a page: " << std::strerror(errorNumber)
                      << "\n";
        };
    }

    const Memory before = memoryNow();
    const bool peakReset = resetPeakMemory();
    started = std::chrono::steady_clock::now();
    const ScanOutcome outcome = runScanJob(handle, request, cancel, events);
    if (stage) {
        std::unique_lock lock(waitMutex);
        waitChanged.wait(lock, [&] { return stillWaiting == 0; });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const Memory after = memoryNow();
    stage.reset();

    sane_close(handle);
    sane_exit();

    for (const auto& file : saved)
        std::cout << file.string() << "\n";
    // One line for the benchmark script to read; kB as in /proc.
    std::cerr << "bench: rss_before_kb=" << before.rssKb << " hwm_before_kb=" << before.hwmKb
              << " hwm_scan_kb=" << after.hwmKb << " peak_reset=" << (peakReset ? 1 : 0)
              << " scan_seconds=" << took.count() << " saved_seconds=" << toFirstFile.count() << "\n";
    // And one per page: seconds since the scan began; kB; -1 for what was not seen.
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const PageTimes& times = pages[page];
        std::cerr << "bench-page: page=" << page + 1 << " started=" << times.started << " ended=" << times.ended
                  << " named=" << times.named << " rss_kb=" << times.window.rssKb
                  << " helper_rss_kb=" << times.helper.rssKb << " text=" << (times.textMissing ? "missing" : arguments.text.empty() ? "none" : "read")
                  << "\n";
    }
    const bool ended = outcome == ScanOutcome::Completed || (request.batch && outcome != ScanOutcome::Failed);
    return ended && !saved.empty() ? 0 : 1;
}
