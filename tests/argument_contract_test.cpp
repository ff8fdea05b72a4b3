/*
 * Pins the command line's contract: the exact usage text, the number of entries accepted, and
 * arguments that arrive byte for byte.
 */
#include "app/ArgumentContract.h"

#include <gtest/gtest.h>

TEST(UsageLine, IsTheExact71AsciiBytesEndingInOneLineFeed)
{
    EXPECT_EQ(usageLine.size(), 71u);
    EXPECT_EQ(usageLine, "usage: korvi-scan <output folder> <window title> <insert button label>\n");
    // The first line feed sits at the last index, 70 of 71 bytes, so there is no earlier one.
    EXPECT_EQ(usageLine.find('\n'), 70u);
    for (char c : usageLine)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(ArgumentCount, OnlyThreeArgumentsAfterTheProgramNamePass)
{
    // The program name counts as an entry, so four pass; three empty arguments pass too, as
    // content is not judged here.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"korvi-scan"}, false},
        {{"korvi-scan", "/tmp"}, false},
        {{"korvi-scan", "/tmp", "Title"}, false},
        {{"korvi-scan", "/tmp", "Title", "Insert"}, true},
        {{"korvi-scan", "", "", ""}, true},
        {{"other-name", "/tmp", "Title", "Insert", "extra"}, false},
        {{"korvi-scan", "a", "b", "c", "d", "e"}, false},
    };
    for (const auto& [arguments, passes] : cases)
        EXPECT_EQ(hasExpectedArgumentCount(arguments), passes) << arguments.size() << " entries";
}

TEST(ArgumentCount, ArgumentsAreTakenWholeAndAsBytes)
{
    char program[] = "korvi-scan";
    // These two bytes are not valid UTF-8, so a conversion to text on the way would show.
    char folder[] = "/tmp/a b/\xff\xfe";
    char title[] = "  Title  ";
    char label[] = "";
    char* argv[] = {program, folder, title, label, nullptr};
    const auto arguments = argumentsFrom(4, argv);
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[1], "/tmp/a b/\xff\xfe");
    EXPECT_EQ(arguments[2], "  Title  ");
    EXPECT_EQ(arguments[3], "");
}
