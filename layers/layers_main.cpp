// korvi-scan-layers: the layering helper. Started once per page with the
// page's shape on its command line (layers/PageArguments.h) and the file of
// its rows as standard input; maps the file read-only, splits the page into
// its layers, draws them as PDF images and content, and writes one answer on
// standard output (pages/layers/LayeringProtocol.h), a refusal where the
// page cannot be split. Wrong usage: the usage line, with why, on standard
// error, exit status 2. It writes no files and reads nothing but its input.
#include "layers/PageArguments.h"
#include "pages/FileBytes.h"
#include "pages/layers/LayeringProtocol.h"
#include "pages/layers/PageLayers.h"
#include "pages/pdf/PdfLayeredPage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum : int { answered = 0, wrongUsage = 2, brokenOutput = 3 };

bool writeAll(const std::vector<std::uint8_t>& answer)
{
    return file_bytes::writeFully(STDOUT_FILENO, answer.data(), answer.size());
}

// The page's rows, mapped from standard input, which must be a regular file
// of exactly the page's size: a file that ends short would otherwise be a
// fault the moment its missing rows were touched.
class MappedRows {
public:
    explicit MappedRows(std::size_t size) : size_(size)
    {
        struct stat file;
        if (::fstat(STDIN_FILENO, &file) != 0) {
            problem_ = std::string("standard input cannot be looked at: ") + std::strerror(errno);
            return;
        }
        if (!S_ISREG(file.st_mode)) {
            problem_ = "standard input is not a regular file";
            return;
        }
        if (std::uint64_t(file.st_size) != size) {
            problem_ = "the page's file holds " + std::to_string(file.st_size) + " bytes, not the "
                + std::to_string(size) + " its rows need";
            return;
        }
        void* rows = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
        if (rows == MAP_FAILED) {
            problem_ = std::string("the page's file cannot be mapped: ") + std::strerror(errno);
            return;
        }
        rows_ = static_cast<const std::uint8_t*>(rows);
    }
    MappedRows(const MappedRows&) = delete;
    MappedRows& operator=(const MappedRows&) = delete;
    ~MappedRows()
    {
        if (rows_)
            ::munmap(const_cast<std::uint8_t*>(rows_), size_);
    }
    const std::uint8_t* rows() const { return rows_; }
    const std::string& problem() const { return problem_; }

private:
    std::size_t size_;
    const std::uint8_t* rows_ = nullptr;
    std::string problem_;
};

std::vector<std::uint8_t> answerFor(const PageArguments& arguments)
{
    const MappedRows mapped(arguments.fileSize());
    if (!mapped.rows())
        return encodeLayeringRefusal(mapped.problem());
    PixelRows page;
    page.pixels = mapped.rows();
    page.width = arguments.width;
    page.height = arguments.height;
    page.stride = std::ptrdiff_t(arguments.bytesPerRow);
    page.channels = arguments.channels;
    page.resolutionDpi = arguments.dpi;
    const PageLayers layers = splitPageIntoLayers(page);
    if (layers.width == 0)
        return encodeLayeringRefusal("the page could not be split into layers");
    const std::optional<PdfLayeredDrawing> drawing = drawLayeredPage(layers, 0, arguments.jpegQuality, MaskCoding::Jbig2);
    if (!drawing)
        return encodeLayeringRefusal("the page's layers could not be coded");
    return encodeLayeringAnswer(*drawing);
}

}  // namespace

int main(int argc, char** argv)
{
    // The window that wants the layers is gone: no one would read them.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string error;
    const std::optional<PageArguments> arguments = readPageArguments(argc, argv, error);
    if (!arguments) {
        std::fprintf(stderr, "%s (%s)\n", kLayersUsage, error.c_str());
        return wrongUsage;
    }
    std::vector<std::uint8_t> answer;
    try {
        answer = answerFor(*arguments);
    } catch (const std::exception& failure) {
        // Short of memory for the working planes, above all: the page is
        // saved as one picture and the window goes on.
        answer = encodeLayeringRefusal(std::string("splitting the page failed: ") + failure.what());
    }
    return writeAll(answer) ? answered : brokenOutput;
}
