#include "scan/OutputFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Every machine the tests run on has O_TMPFILE; the named temporary file used
// on filesystems without it (FAT, NFS) is reached by making open() refuse it.
namespace {
std::atomic<bool> refuseUnnamedFiles {false};
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (refuseUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

enum class TempKind { Unnamed, NamedFallback };

bool writeText(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void putFile(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// Large enough to span several pages, distinct per writer.
std::string payload(const std::string& label)
{
    std::string text;
    while (text.size() < 20000)
        text += label + ";";
    return text;
}

fs::path publishText(const fs::path& folder, const std::string& text, const std::string& stem = "scan")
{
    OutputFile file;
    if (!file.create(folder) || !writeText(file.fd(), text))
        return {};
    return file.publish(stem, "png");
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

class OutputFileTest : public ::testing::TestWithParam<TempKind> {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "output-file-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        refuseUnnamedFiles = GetParam() == TempKind::NamedFallback;
    }

    void TearDown() override
    {
        refuseUnnamedFiles = false;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }

    fs::path folder_;
};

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
    EXPECT_EQ(entries(folder_).size(), 6u);
}

TEST_P(OutputFileTest, PublishedFileFollowsTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const mode_t previous = ::umask(mask);
        const fs::path published = publishText(folder_, "x", "mode");
        ::umask(previous);

        struct stat info {};
        ASSERT_EQ(::stat(published.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask) << std::oct << mask;
    }
}

// Every publisher must end up with its own file: the set of names is exactly
// scan.png .. scan-N.png and every content is there once, unmixed.
void expectDistinctPublications(const fs::path& folder, int writers, int filesEach)
{
    std::set<std::string> expectedNames;
    std::multiset<std::string> expectedContents;
    for (int i = 1; i <= writers * filesEach; ++i)
        expectedNames.insert(candidateName("scan", "png", i));
    for (int writer = 0; writer < writers; ++writer)
        for (int file = 0; file < filesEach; ++file)
            expectedContents.insert(payload("writer " + std::to_string(writer) + " file " + std::to_string(file)));

    EXPECT_EQ(entries(folder), expectedNames);
    std::multiset<std::string> found;
    for (const std::string& name : entries(folder))
        found.insert(contents(folder / name));
    EXPECT_TRUE(found == expectedContents) << "file contents lost or mixed";
}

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
    int startGate[2];
    ASSERT_EQ(::pipe(startGate), 0);

    std::vector<pid_t> children;
    for (int writer = 0; writer < kProcesses; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(startGate[1]);
            char ignored;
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

TEST_P(OutputFileTest, FailedPublishLeavesNothingBehind)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    OutputFile file;
    ASSERT_TRUE(file.create(folder_));
    ASSERT_TRUE(writeText(file.fd(), "data"));
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const fs::path published = file.publish("scan", "png");
    const int error = file.errorNumber();
    file.discard();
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
    EXPECT_EQ(entries(folder_), std::set<std::string> {"scan.png"});
}

TEST_P(OutputFileTest, PublishWithoutCreateFails)
{
    OutputFile file;
    EXPECT_TRUE(file.publish("scan", "png").empty());
    EXPECT_NE(file.errorNumber(), 0);
}

TEST_P(OutputFileTest, FolderNameWithBlanksAndNonUtf8Bytes)
{
    const fs::path odd = folder_ / std::string("my scans \xff\xfe caf\xe9");
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);

    const fs::path published = publishText(odd, "bytes");

    EXPECT_EQ(published.native(), odd.native() + "/scan.png");
    struct stat info {};
    ASSERT_EQ(::stat(published.c_str(), &info), 0);
    EXPECT_EQ(contents(published), "bytes");
    EXPECT_EQ(entries(odd), std::set<std::string> {"scan.png"});
}

INSTANTIATE_TEST_SUITE_P(TempFiles, OutputFileTest,
                         ::testing::Values(TempKind::Unnamed, TempKind::NamedFallback),
                         [](const auto& info) {
                             return info.param == TempKind::Unnamed ? std::string("Unnamed")
                                                                    : std::string("NamedFallback");
                         });

}  // namespace
