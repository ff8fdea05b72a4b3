// Where a scan's file appears, under which name, and that concurrent writers never share one.
#include "output_file_fixture.h"

#include <atomic>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The first attempt is the bare stem and numbers start at 2. Digits already in the stem are left
// alone: "scan 2024-01-05" at attempt 3 gets a further "-3".
TEST(CandidateNameTest, NumbersFromTheSecondAttempt)
{
    struct Case {
        std::string stem;
        std::string extension;
        int attempt;
        std::string expected;
    };
    const Case cases[] = {
        {"scan", "png", 1, "scan.png"},
        {"scan", "png", 2, "scan-2.png"},
        {"scan", "jpg", 12, "scan-12.jpg"},
        {"scan 2024-01-05", "png", 3, "scan 2024-01-05-3.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidateName(c.stem, c.extension, c.attempt), c.expected) << c.stem << " " << c.attempt;
}

TEST_P(OutputFileTest, PublishesCompleteDataUnderTheStem)
{
    const std::string text = payload("page");
    const fs::path published = publishText(folder_, text);

    EXPECT_EQ(published, folder_ / "scan.png");
    EXPECT_EQ(contents(published), text);
    EXPECT_EQ(entries(folder_), std::set<std::string> {"scan.png"});
}

// Looks into the folder while the data is still being written. An unnamed file has no entry at
// all; a named one must be recognisable as temporary by its leading dot and its ".part" ending.
TEST_P(OutputFileTest, NothingCarriesAScanNameBeforePublishing)
{
    OutputFile file;
    ASSERT_TRUE(file.create(folder_));
    ASSERT_TRUE(writeText(file.fd(), "partial"));

    const std::set<std::string> during = entries(folder_);
    if (GetParam() == TempKind::Unnamed) {
        EXPECT_TRUE(during.empty());
    } else {
        ASSERT_EQ(during.size(), 1u);
        const std::string& temp = *during.begin();
        EXPECT_EQ(temp.rfind(".scan-", 0), 0u) << temp;
        EXPECT_TRUE(temp.ends_with(".part")) << temp;
    }
}

// Leaves a gap at 3 on purpose. The first publication fills it, the second finds 3 and 4 taken and
// becomes scan-5.png, and another stem starts its own count.
TEST_P(OutputFileTest, TakesTheFirstFreeNameAndLeavesOthersAlone)
{
    putFile(folder_ / "scan.png", "first");
    putFile(folder_ / "scan-2.png", "second");
    putFile(folder_ / "scan-4.png", "fourth");

    EXPECT_EQ(publishText(folder_, "new three"), folder_ / "scan-3.png");
    EXPECT_EQ(publishText(folder_, "new five"), folder_ / "scan-5.png");
    EXPECT_EQ(publishText(folder_, "other stem", "other"), folder_ / "other.png");

    EXPECT_EQ(contents(folder_ / "scan.png"), "first");
    EXPECT_EQ(contents(folder_ / "scan-2.png"), "second");
    EXPECT_EQ(contents(folder_ / "scan-3.png"), "new three");
    EXPECT_EQ(contents(folder_ / "scan-4.png"), "fourth");
    EXPECT_EQ(contents(folder_ / "scan-5.png"), "new five");
    // Three files from before and three published, with no temporary file left over.
    EXPECT_EQ(entries(folder_).size(), 6u);
}

TEST_P(OutputFileTest, PublishedFileFollowsTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        // The umask belongs to the whole process, so the old one is put back right after
        // publishing, before an assertion can end the test.
        const mode_t previous = ::umask(mask);
        const fs::path published = publishText(folder_, "x", "mode");
        ::umask(previous);

        struct stat info {};
        ASSERT_EQ(::stat(published.c_str(), &info), 0);
        // The mode is 0644 less the masked bits: 022 takes nothing away and leaves 0644, while 077
        // leaves 0600.
        EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask) << std::oct << mask;
    }
}

// Every publisher must end up with its own file: the set of names is exactly
// scan.png .. scan-N.png and every content is there once, unmixed.
void expectDistinctPublications(const fs::path& folder, int writers, int filesEach)
{
    std::set<std::string> expectedNames;
    // A multiset, so that a content found twice does not hide another that was lost.
    std::multiset<std::string> expectedContents;
    // Eight writers with 20 files each must fill scan.png to scan-160.png without a gap.
    for (int i = 1; i <= writers * filesEach; ++i)
        expectedNames.insert(candidateName("scan", "png", i));
    // These labels have to match the ones publishSeries() builds.
    for (int writer = 0; writer < writers; ++writer)
        for (int file = 0; file < filesEach; ++file)
            expectedContents.insert(payload("writer " + std::to_string(writer) + " file " + std::to_string(file)));

    EXPECT_EQ(entries(folder), expectedNames);
    std::multiset<std::string> found;
    for (const std::string& name : entries(folder))
        found.insert(contents(folder / name));
    // Compared inside EXPECT_TRUE so that a failure prints this message and not the full contents
    // of the files.
    EXPECT_TRUE(found == expectedContents) << "file contents lost or mixed";
}

// Publishes one writer's files in turn and stops at the first failure. The label makes each
// payload unique, which lets a mixed or lost file be noticed.
bool publishSeries(const fs::path& folder, int writer, int files)
{
    for (int file = 0; file < files; ++file) {
        const std::string label = "writer " + std::to_string(writer) + " file " + std::to_string(file);
        if (publishText(folder, payload(label)).empty())
            return false;
    }
    return true;
}

TEST_P(OutputFileTest, ConcurrentProcessesGetDistinctNames)
{
    constexpr int kProcesses = 8;
    constexpr int kFilesEach = 20;
    // The pipe holds the children back until they have all been forked. Nothing is written to it:
    // read() returns 0 once the last write end is closed, so each child must first close its own
    // copy or it would wait forever.
    int startGate[2];
    ASSERT_EQ(::pipe(startGate), 0);

    std::vector<pid_t> children;
    for (int writer = 0; writer < kProcesses; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit(), so it does not run TearDown(), which would delete the
        // folder under the other writers.
        if (pid == 0) {
            ::close(startGate[1]);
            char ignored;
            // A signal can interrupt the wait, in which case it is resumed.
            while (::read(startGate[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            ::_exit(publishSeries(folder_, writer, kFilesEach) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(startGate[0]);
    ::close(startGate[1]);

    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed to publish";
    }
    expectDistinctPublications(folder_, kProcesses, kFilesEach);
}

TEST_P(OutputFileTest, ConcurrentThreadsGetDistinctNames)
{
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 20;
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    // The writer's number is captured by value because the loop changes it while the threads run.
    // The rest is captured by reference and outlives the threads, which are joined below.
    for (int writer = 0; writer < kThreads; ++writer)
        threads.emplace_back([&, writer] {
            if (!publishSeries(folder_, writer, kFilesEach))
                ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    expectDistinctPublications(folder_, kThreads, kFilesEach);
}

// Covers both ways of moving. The moved-from object has to give up its descriptor, and the object
// assigned to has to drop the data it held before taking over the new.
TEST_P(OutputFileTest, MovedFileKeepsItsData)
{
    OutputFile original;
    ASSERT_TRUE(original.create(folder_));
    ASSERT_TRUE(writeText(original.fd(), "kept"));
    OutputFile moved(std::move(original));
    EXPECT_EQ(original.fd(), -1);

    OutputFile replaced;
    ASSERT_TRUE(replaced.create(folder_));
    ASSERT_TRUE(writeText(replaced.fd(), "replaced"));
    replaced = std::move(moved);

    EXPECT_EQ(replaced.publish("scan", "png"), folder_ / "scan.png");
    EXPECT_EQ(contents(folder_ / "scan.png"), "kept");
    // In the named case, a temporary file left from the overwritten object would appear here as a
    // second entry.
    EXPECT_EQ(entries(folder_), std::set<std::string> {"scan.png"});
}

TEST_P(OutputFileTest, FolderNameWithBlanksAndNonUtf8Bytes)
{
    // The bytes ff and fe cannot occur in UTF-8, so a path that was converted on the way would no
    // longer lead to this folder.
    const fs::path odd = folder_ / std::string("my scans \xff\xfe caf\xe9");
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);

    const fs::path published = publishText(odd, "bytes");

    // Compares the raw bytes of the path, without a conversion that could hide a difference.
    EXPECT_EQ(published.native(), odd.native() + "/scan.png");
    struct stat info {};
    ASSERT_EQ(::stat(published.c_str(), &info), 0);
    EXPECT_EQ(contents(published), "bytes");
    EXPECT_EQ(entries(odd), std::set<std::string> {"scan.png"});
}

INSTANTIATE_TEST_SUITE_P(TempFiles, OutputFileTest,
                         ::testing::Values(TempKind::Unnamed, TempKind::NamedFallback), tempKindName);

}  // namespace
