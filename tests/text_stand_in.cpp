// A recognition helper that answers in an instant what a test can predict:
// each page's one word names the page's mean grey ("grey128"), in a box in
// its middle. With KORVI_STAND_IN_GATE naming a FIFO, each page is answered
// only once the test has let it go with one byte there (or closed the FIFO),
// as an engine that takes its time; a page darker than 40 on average kills
// the stand-in mid-page, as a crashing engine would.
//
// KORVI_STAND_IN_HOLD names a folder in which a test holds pages still: for a
// page whose grey has a FIFO "release-<grey>" there, the stand-in first
// writes "<its pid> <grey>" as a line to the FIFO "held", then waits for a
// byte on its release FIFO: "k" kills it mid-page, anything else lets it
// answer. Several stand-ins can so be held at once and let go in any order.
#include "pages/RecognitionProtocol.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace rp = recognition_protocol;

namespace {

bool readAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t u32()
{
    std::uint8_t bytes[4] = {};
    if (!readAll(bytes, 4))
        std::exit(0);
    return rp::readU32(bytes);
}

void answer(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            std::exit(1);
        done += static_cast<std::size_t>(put);
    }
}

// Waits while the test holds the page; false: the test wants a crash.
bool heldUntilReleased(const char* folder, int grey)
{
    const std::string release = std::string(folder) + "/release-" + std::to_string(grey);
    if (::access(release.c_str(), F_OK) != 0)
        return true;
    const int held = ::open((std::string(folder) + "/held").c_str(), O_WRONLY | O_CLOEXEC);
    if (held < 0)
        std::exit(3);
    // One write of a short line: the lines of several stand-ins never mix.
    const std::string line = std::to_string(::getpid()) + " " + std::to_string(grey) + "\n";
    if (::write(held, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::exit(3);
    ::close(held);
    const int fd = ::open(release.c_str(), O_RDONLY | O_CLOEXEC);
    char how = 0;
    if (fd < 0 || ::read(fd, &how, 1) != 1)
        std::exit(3);
    ::close(fd);
    return how != 'k';
}

}  // namespace

int main()
{
    const char* hold = std::getenv("KORVI_STAND_IN_HOLD");
    const char* gatePath = std::getenv("KORVI_STAND_IN_GATE");
    int gate = gatePath && *gatePath ? ::open(gatePath, O_RDONLY) : -1;
    for (;;) {
        char magic[4];
        if (!readAll(magic, 4))
            return 0;
        if (u32() == rp::listLanguagesKind) {
            answer(rp::encodeLanguagesAnswer({"eng"}));
            continue;
        }
        std::string languages(u32(), '\0');
        readAll(languages.data(), languages.size());
        const std::uint32_t width = u32();
        const std::uint32_t height = u32();
        u32();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
        if (!readAll(pixels.data(), pixels.size()))
            return 2;
        unsigned long long sum = 0;
        for (std::uint8_t pixel : pixels)
            sum += pixel;
        const int mean = static_cast<int>(sum / pixels.size());
        char go;
        if (gate >= 0 && ::read(gate, &go, 1) != 1) {
            ::close(gate);
            gate = -1;
        }
        if (mean < 40 || (hold && !heldUntilReleased(hold, mean)))
            std::abort();
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        rp::LineOnWire line;
        line.box = {w / 4, h / 2 - h / 20, w * 3 / 4, h / 2 + h / 20};
        line.x1 = line.box.left;
        line.x2 = line.box.right;
        line.y1 = line.y2 = line.box.bottom;
        line.words.push_back({"grey" + std::to_string(mean), line.box});
        // A choice is answered with its first language, as a page in it would be.
        answer(rp::encodePageAnswer({line}, languages.substr(0, languages.find(','))));
    }
}
