#pragma once
// A binary PPM (P6) or PGM (P5) of 8-bit samples read whole, as the pnm
// backend serves pages and the Python-made pages of the tests are saved:
// for the probes and benchmarks that take such files.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct NetpbmImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> samples;
};

namespace netpbm_detail {

// Header words, skipping comments, as netpbm writes them.
inline bool headerNumber(std::istream& in, int& value)
{
    in >> std::ws;
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    return static_cast<bool>(in >> value);
}

}  // namespace netpbm_detail

// False for anything else, or a file that ends early.
inline bool readNetpbm(const std::string& path, NetpbmImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic) || (magic != "P6" && magic != "P5"))
        return false;
    if (!netpbm_detail::headerNumber(in, image.width) || !netpbm_detail::headerNumber(in, image.height)
        || !netpbm_detail::headerNumber(in, maximum) || maximum != 255 || image.width <= 0 || image.height <= 0)
        return false;
    in.get();  // the one whitespace byte before the samples
    image.channels = magic == "P6" ? 3 : 1;
    image.samples.resize(std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels));
    in.read(reinterpret_cast<char*>(image.samples.data()), std::streamsize(image.samples.size()));
    return static_cast<std::size_t>(in.gcount()) == image.samples.size();
}
