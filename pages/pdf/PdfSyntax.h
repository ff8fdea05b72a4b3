#pragma once
#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The pieces of PDF's syntax that the document writer and its text layer share.

// PDF numbers are plain decimals whatever the locale says. Three decimals
// place a point on the page to far less than a printer's dot; the sine and
// cosine of a turn want more.
inline std::string pdfNumber(double value, int decimals = 3)
{
    std::array<char, 64> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    std::string number(text.data(), result.ptr);
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number == "-0" ? "0" : number;
}

inline std::string pdfReference(int object)
{
    return std::to_string(object) + " 0 R";
}

// A byte offset as the cross-reference table writes it: ten digits.
inline std::string pdfOffset(std::uint64_t offset)
{
    std::string digits = std::to_string(offset);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

// The cross-reference table and trailer that end a file: object n begins at
// offsets[n] (offsets[0], the free head of the list, is not read), the
// catalog is object `root`, and the table itself begins at `at`.
inline std::string pdfCrossReference(std::span<const std::uint64_t> offsets, int root, std::uint64_t at)
{
    const std::string count = std::to_string(offsets.size());
    std::string table = "xref\n0 " + count + "\n0000000000 65535 f \n";
    for (std::size_t object = 1; object < offsets.size(); ++object)
        table += pdfOffset(offsets[object]) + " 00000 n \n";
    table += "trailer\n<< /Size " + count + " /Root " + pdfReference(root) + " >>\nstartxref\n" + std::to_string(at)
        + "\n%%EOF\n";
    return table;
}

// A whole file of `objects`, numbered from 1, the first of them the catalog.
inline std::string pdfFileOf(const std::vector<std::string>& objects)
{
    std::string file = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::uint64_t> offsets {0};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::uint64_t at = file.size();
    return file + pdfCrossReference(offsets, 1, at);
}

// The body of a stream object holding `data` as it is.
inline std::string pdfStream(const std::string& data)
{
    std::string body = "<< /Length ";
    body += std::to_string(data.size());
    body += " >>\nstream\n";
    body += data;
    body += "\nendstream";
    return body;
}
