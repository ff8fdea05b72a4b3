#pragma once
#include <array>
#include <charconv>
#include <string>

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
