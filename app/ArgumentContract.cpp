#include "app/ArgumentContract.h"

bool hasExpectedArgumentCount(const std::vector<std::string>& arguments)
{
    return arguments.size() == expectedArgumentCount;
}

std::vector<std::string> argumentsFrom(int argc, char** argv)
{
    // Bytes are kept as they are: the folder may name a path that is not UTF-8.
    return std::vector<std::string>(argv, argv + argc);
}
