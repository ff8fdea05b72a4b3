// Folders the output file cannot use, and data that is never published.
#include "output_file_fixture.h"

#include <cerrno>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File permission checks go by the effective user, and root passes them whatever the mode bits
// say.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Tells a missing folder (ENOENT) from a path that runs through a regular file (ENOTDIR), both for
// the last part of the path and for one further up.
TEST_P(OutputFileTest, UnusableFolderIsReported)
{
    putFile(folder_ / "plain", "not a folder");
    struct Case {
        fs::path folder;
        int expected;
    };
    const Case cases[] = {
        {folder_ / "absent", ENOENT},
        {folder_ / "absent" / "inner", ENOENT},
        {folder_ / "plain", ENOTDIR},
        {folder_ / "plain" / "inner", ENOTDIR},
    };
    for (const Case& c : cases) {
        OutputFile file;
        EXPECT_FALSE(file.create(c.folder)) << c.folder;
        EXPECT_EQ(file.errorNumber(), c.expected) << c.folder;
        EXPECT_EQ(file.fd(), -1);
    }
    // create() must not make the missing folders itself.
    EXPECT_EQ(entries(folder_), std::set<std::string> {"plain"});
}

TEST_P(OutputFileTest, ReadOnlyFolderIsReported)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    const fs::path readOnly = folder_ / "read-only";
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);

    OutputFile file;
    EXPECT_FALSE(file.create(readOnly));
    EXPECT_EQ(file.errorNumber(), EACCES);
    EXPECT_TRUE(entries(readOnly).empty());
}

// The temporary file is made while the folder is still writable. Only then is write permission
// taken away, so it is the step of giving the file its name that fails.
TEST_P(OutputFileTest, FailedPublishLeavesNothingBehind)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    OutputFile file;
    ASSERT_TRUE(file.create(folder_));
    ASSERT_TRUE(writeText(file.fd(), "data"));
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const fs::path published = file.publish("scan", "png");
    // Read before discard(), so that the value checked is the one publish() left.
    const int error = file.errorNumber();
    file.discard();
    // TearDown() restores permissions on subfolders but not on folder_ itself, so without this it
    // could not delete what is left inside.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);

    EXPECT_TRUE(published.empty());
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(file.fd(), -1);
    // A named temporary file cannot be removed from a read-only folder either,
    // but it must not carry a scan name.
    for (const std::string& name : entries(folder_)) {
        EXPECT_EQ(name.rfind(".scan-", 0), 0u) << name;
    }
    if (GetParam() == TempKind::Unnamed) {
        EXPECT_TRUE(entries(folder_).empty());
    }
}

// Drops one file by calling discard() and the other by letting its destructor run at the end of
// the inner block.
TEST_P(OutputFileTest, DiscardedOrAbandonedDataLeavesTheFolderEmpty)
{
    {
        OutputFile discarded;
        ASSERT_TRUE(discarded.create(folder_));
        ASSERT_TRUE(writeText(discarded.fd(), "dropped"));
        discarded.discard();
        EXPECT_EQ(discarded.fd(), -1);
        EXPECT_TRUE(entries(folder_).empty());

        OutputFile abandoned;
        ASSERT_TRUE(abandoned.create(folder_));
        ASSERT_TRUE(writeText(abandoned.fd(), "abandoned"));
    }
    EXPECT_TRUE(entries(folder_).empty());
}

// Without create() there is no descriptor to publish; the test asks for some error, not a
// particular one.
TEST_P(OutputFileTest, PublishWithoutCreateFails)
{
    OutputFile file;
    EXPECT_TRUE(file.publish("scan", "png").empty());
    EXPECT_NE(file.errorNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, OutputFileTest,
                         ::testing::Values(TempKind::Unnamed, TempKind::NamedFallback), tempKindName);

}  // namespace
