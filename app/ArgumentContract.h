#pragma once
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view usageLine =
    "usage: korvi-scan <output folder> <window title> <insert button label>\n";

// The program name plus output folder, window title and insert button label.
inline constexpr std::size_t expectedArgumentCount = 4;

bool hasExpectedArgumentCount(const std::vector<std::string>& arguments);
std::vector<std::string> argumentsFrom(int argc, char** argv);
