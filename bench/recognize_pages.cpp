// Reads one page image again and again through the recognition client and
// helper, as the window would: the grey copy made line by line, the helper
// kept between pages. One JSON line per page: seconds, words, and the
// resident memory of this process and of the helper after it. With
// --measure only how the page lay is measured; with --straighten the page is
// measured, turned upright and level, and read.
//   korvi-scan-bench-ocr [--measure|--straighten] <image> <dpi> <languages> <pages> [helper]
#include "TestPages.h"
#include "pages/text/Recognizer.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

namespace {

// Takes the number after VmRSS, which the kernel gives in kB. The result is -1 when the process is
// gone or its status has no such line.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, so that the next word read is again a key and not a value.
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// User and system time the process has used, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so only the last one marks its end.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    double ticks = 0;
    // i is the field's number in the stat line: the first one after the name is 3, user time is 14
    // and system time 15, both in clock ticks. At 100 ticks a second, 200 and 50 ticks give 2.5
    // seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const char* program = argv[0];
    const std::string mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
    if (!mode.empty()) {
        ++argv;
        --argc;
    }
    if (argc < 5 || (mode != "" && mode != "--measure" && mode != "--straighten")) {
        std::fprintf(stderr, "usage: %s [--measure|--straighten] <image> <dpi> <languages> <pages> [helper]\n",
                     program);
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double dpi = std::stod(argv[2]);
    const std::string languages = argv[3];
    const int pages = std::stoi(argv[4]);
    Recognizer recognizer(argc > 5 ? argv[5] : Recognizer::defaultHelperPath());
    for (int page = 1; page <= pages; ++page) {
        const auto started = std::chrono::steady_clock::now();
        // Made as the window makes it while the lines arrive.
        const GreyImage grey = test_pages::greyCopy(image, static_cast<int>(dpi));
        const auto copied = std::chrono::steady_clock::now();
        const double cpuBefore = recognizer.helperProcess() > 0 ? cpuSeconds(recognizer.helperProcess()) : 0;
        RecognitionResult result;
        if (mode == "--measure") {
            const TurnResult turn = recognizer.measureTurn(grey);
            result.failure = turn.failure;
            result.error = turn.error;
            result.turn = turn.turn;
        } else {
            result = recognizer.recognize(grey, languages, RecognitionOptions{.straighten = mode == "--straighten"});
        }
        const double cpu = recognizer.helperProcess() > 0 ? cpuSeconds(recognizer.helperProcess()) - cpuBefore : -1;
        const auto done = std::chrono::steady_clock::now();
        std::string error = result.error;
        for (char& c : error)
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        std::size_t words = 0;
        for (const RecognizedLine& line : result.page.lines)
            words += line.words.size();
        std::printf("{\"page\": %d, \"ok\": %s, \"error\": \"%s\", \"copy_seconds\": %.3f, \"seconds\": %.3f, "
                    "\"helper_cpu_seconds\": %.3f, \"words\": %zu, \"quarter_turns\": %d, \"skew_degrees\": %.3f, "
                    "\"window_rss_kib\": %ld, \"helper_rss_kib\": %ld}\n",
                    page, result.ok() ? "true" : "false", error.c_str(),
                    std::chrono::duration<double>(copied - started).count(),
                    std::chrono::duration<double>(done - started).count(), cpu, words, result.turn.quarterTurns,
                    result.turn.skewDegrees, residentKiB(::getpid()),
                    recognizer.helperProcess() > 0 ? residentKiB(recognizer.helperProcess()) : -1L);
        std::fflush(stdout);
    }
    return 0;
}
