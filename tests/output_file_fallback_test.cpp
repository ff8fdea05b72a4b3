#include "pages/OutputFile.h"
#include "pages/TemporaryFiles.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

namespace fs = std::filesystem;

// What a file system lacks, made real by refusing the system calls it would
// refuse, with its error; everything else reaches the kernel unchanged.
namespace {
// Each field is the errno its call fails with, and 0 lets the call through. The tables below fill
// the fields by position, so their order must not change: {EOPNOTSUPP, EPERM, 0, 0, 0, 0} refuses
// unnamed files and hard links and nothing else.
struct Refusals {
    int unnamedFiles = 0;  // open(O_TMPFILE)
    int hardLinks = 0;     // link
    int noReplace = 0;     // renameat2(RENAME_NOREPLACE)
    int permissions = 0;   // fchmod
    int dataSync = 0;      // fdatasync
    int plainRename = 0;   // rename
};
// Read without a lock by the functions below, so it has to be set before a thread starts to write
// files.
Refusals refusals;
// Atomic because in a forked child the scanning thread and the main thread can both be refused at
// the same time.
std::atomic<int> refusedCalls {0};
// A name another process creates right before we try to take it exclusively.
std::string rivalTakes;
const std::string rivalBytes = "another program's file\n";

// Fails the way the C library does, with errno set and -1 returned, and counts the refusal so that
// a test can prove it happened.
int refuse(int error)
{
    ++refusedCalls;
    errno = error;
    return -1;
}

// syscall() already returns -1 and sets errno on failure, so narrowing the result is all that is
// left to do.
int syscallResult(long result)
{
    return static_cast<int>(result);
}
}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The caller passes a mode only with these flags, and reading an argument that was not passed
    // is undefined. O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a plain
    // test for a common bit would also match the opening of a folder.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (refusals.unnamedFiles && (flags & O_TMPFILE) == O_TMPFILE)
        return refuse(refusals.unnamedFiles);
    // Applies to exclusive creation alone, the kind of open that claims a name.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && !rivalTakes.empty() &&
        fs::path(path).filename() == rivalTakes) {
        // Cleared first, so the rival strikes once and the next name tried is free.
        rivalTakes.clear();
        // Goes straight to the kernel and makes the rival's file. The caller's own exclusive open
        // at the end then fails with a genuine EEXIST.
        const int rival = syscallResult(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (rival >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(rival, rivalBytes.data(), rivalBytes.size());
            ::close(rival);
        }
    }
    return syscallResult(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int link(const char* from, const char* to) noexcept
{
    if (refusals.hardLinks)
        return refuse(refusals.hardLinks);
    return syscallResult(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept
{
    // Refuses just the form that must not replace a file; a call without that flag still goes
    // through.
    if (refusals.noReplace && (flags & RENAME_NOREPLACE))
        return refuse(refusals.noReplace);
    return syscallResult(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (refusals.plainRename)
        return refuse(refusals.plainRename);
    // With flags of 0 this is an ordinary rename that replaces its target. It bypasses the
    // renameat2() above, so noReplace does not affect it.
    return syscallResult(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    if (refusals.permissions)
        return refuse(refusals.permissions);
    return syscallResult(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int fdatasync(int fd)
{
    if (refusals.dataSync)
        return refuse(refusals.dataSync);
    return syscallResult(::syscall(SYS_fdatasync, fd));
}

namespace {

// Repeats the label until the text has at least 50000 bytes, so a file that was cut short or mixed
// with another differs from it. "second;" has 7 bytes and is repeated 7143 times, giving 50001.
std::string payload(const std::string& label)
{
    std::string text;
    while (text.size() < 50000)
        text += label + ";";
    return text;
}

// write() may accept fewer bytes than it was given, so the loop goes on from where it stopped. A
// result of 0 counts as failure, as it would otherwise loop forever.
bool writeText(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A file that cannot be opened reads as an empty string, which no payload equals.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Hidden names are listed too, so a leftover temporary file shows up in a comparison.
std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// Returns an empty path when creating, writing or publishing fails. The error number is copied out
// while the OutputFile still exists, and its destructor has run by the time the caller looks at
// the folder.
fs::path publishText(const fs::path& folder, const std::string& text, int* error = nullptr)
{
    OutputFile file;
    fs::path published;
    if (file.create(folder) && writeText(file.fd(), text))
        published = file.publish("scan", "png");
    if (error)
        *error = file.errorNumber();
    return published;
}

const std::string someoneElses = "someone else's scan\n";

// Keeps two paths: base_ is the scratch folder that gets deleted, folder_ is where the tests
// publish. They are the same here, but FatFolder moves folder_ to a mount point inside base_.
class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "output-fallback-XXXXXX").native();
        // mkdtemp() writes the final name over the X characters, so it needs the string's own
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        folder_ = base_;
        refusedCalls = 0;
    }

    void TearDown() override
    {
        // The refusals are global and would otherwise carry over into the next test.
        refusals = {};
        rivalTakes.clear();
        fs::remove_all(base_);
    }

    void putExisting() { std::ofstream(folder_ / "scan.png", std::ios::binary) << someoneElses; }

    fs::path base_;
    fs::path folder_;
};

// Each step down the ladder, as the file systems that need it refuse.
struct Lacking {
    const char* what;
    Refusals refusals;
};

// Each of the first three rows takes away one more way of claiming a name: hard links still work
// in the first, a rename that refuses to replace in the second, and the third is left with
// reserving the name and renaming over it. Other tests pick rows 0 to 2 by index, so new rows
// belong at the end.
const Lacking lackingCases[] = {
    {"unnamed files (network shares)", {EOPNOTSUPP, 0, 0, 0, 0, 0}},
    {"hard links (FAT in the kernel)", {EOPNOTSUPP, EPERM, 0, 0, 0, 0}},
    {"renames that refuse to replace, and permissions (FAT in user space)",
     {EOPNOTSUPP, EPERM, EINVAL, ENOSYS, 0, 0}},
    {"all of it, and fsync (ENOSYS)", {EOPNOTSUPP, ENOSYS, ENOSYS, EPERM, ENOSYS, 0}},
    {"all of it, and fsync (EINVAL)", {EISDIR, EOPNOTSUPP, EOPNOTSUPP, EOPNOTSUPP, EINVAL, 0}},
    {"all of it, and fsync (EOPNOTSUPP)", {EINVAL, EPERM, EINVAL, ENOSYS, EOPNOTSUPP, 0}},
};

TEST_F(FolderFixture, EveryStepLandsCompleteUnderTheFirstFreeName)
{
    for (const Lacking& lacking : lackingCases) {
        SCOPED_TRACE(lacking.what);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        putExisting();
        refusals = lacking.refusals;
        refusedCalls = 0;

        const fs::path second = publishText(folder_, payload("second"));
        const fs::path third = publishText(folder_, payload("third"));

        // Shows that the replaced functions were really reached; without it the test would pass
        // even if nothing had been refused.
        EXPECT_GT(refusedCalls.load(), 0);
        EXPECT_EQ(second, folder_ / "scan-2.png");
        EXPECT_EQ(third, folder_ / "scan-3.png");
        EXPECT_EQ(contents(second), payload("second"));
        EXPECT_EQ(contents(third), payload("third"));
        EXPECT_EQ(contents(folder_ / "scan.png"), someoneElses);
        EXPECT_EQ(entries(folder_), (std::set<std::string> {"scan.png", "scan-2.png", "scan-3.png"}));
    }
}

TEST_F(FolderFixture, NameTakenJustBeforeTheReservationIsLeftToItsOwner)
{
    putExisting();
    // Row 2 refuses both links and renames that do not replace, which leaves exclusive creation as
    // the way to claim a name, and that is where the rival steps in.
    refusals = lackingCases[2].refusals;
    rivalTakes = "scan-2.png";

    const fs::path published = publishText(folder_, payload("ours"));

    // scan.png exists, scan-2.png goes to the rival at the last moment, so the third name is the
    // first one free.
    EXPECT_EQ(published, folder_ / "scan-3.png");
    EXPECT_EQ(contents(folder_ / "scan-2.png"), rivalBytes);
    EXPECT_EQ(contents(published), payload("ours"));
    EXPECT_EQ(entries(folder_), (std::set<std::string> {"scan.png", "scan-2.png", "scan-3.png"}));
}

// Failures that are not a missing operation are failures: reported, and
// nothing of the scan stays, not even an empty reservation.
TEST_F(FolderFixture, RealFailuresLeaveNothingBehind)
{
    struct Failure {
        const char* what;
        Refusals refusals;
        int error;
    };
    // Each row is a combination that succeeds in lackingCases with one field changed to EIO: row 2
    // with a failing sync, row 2 with a failing final rename, and row 0 with a failing permission
    // change. EIO does not say that an operation is missing, so it must not be passed over.
    const Failure failures[] = {
        {"fsync fails", {EOPNOTSUPP, EPERM, EINVAL, ENOSYS, EIO, 0}, EIO},
        {"the rename over the reservation fails", {EOPNOTSUPP, EPERM, EINVAL, ENOSYS, 0, EIO}, EIO},
        {"the permission change fails", {EOPNOTSUPP, 0, 0, EIO, 0, 0}, EIO},
    };
    putExisting();
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        refusals = failure.refusals;
        int error = 0;
        EXPECT_EQ(publishText(folder_, payload("lost"), &error), fs::path());
        EXPECT_EQ(error, failure.error);
        EXPECT_EQ(entries(folder_), std::set<std::string> {"scan.png"});
    }
}

// The process ends without destructors, from any thread, while the scan goes
// on: every hidden file is gone, and every file that carries a name is whole.
TEST_F(FolderFixture, EndOfTheProcessRemovesHiddenFilesWhileScansGoOn)
{
    for (const int step : {0, 1, 2}) {
        SCOPED_TRACE(lackingCases[step].what);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            refusals = lackingCases[step].refusals;
            static std::atomic<int> landed {0};
            std::thread scans([&] {
                for (int i = 0; i < 100000; ++i) {
                    OutputFile file;
                    if (!file.create(folder_))
                        break;
                    writeText(file.fd(), payload("page"));
                    if (!file.publish("scan", "png").empty())
                        ++landed;
                }
            });
            scans.detach();
            // Once scans land, the next one is always under way.
            test_time::eventually([&] { return landed >= 2; });
            removeTemporaryFiles();
            OutputFile late;
            const bool refused = !late.create(folder_) && late.errorNumber() == ECANCELED;
            ::_exit(refused ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a file could still be made after the end began";
        const std::set<std::string> names = entries(folder_);
        EXPECT_GE(names.size(), 2u) << "the end came before any scan landed";
        for (const std::string& name : names) {
            EXPECT_NE(name.front(), '.') << name;
            if (name.front() != '.') {
                EXPECT_EQ(contents(folder_ / name), payload("page")) << name;
            }
        }
    }
}

// A FAT volume through fusefat, as a USB stick is read in user space.
class FatFolder : public FolderFixture {
protected:
    void SetUp() override
    {
        FolderFixture::SetUp();
        // The skip returns before folder_ is moved and mounted_ is set, so TearDown() then has
        // just the scratch folder to remove.
        if (::geteuid() != 0 || ::access("/dev/fuse", F_OK) != 0 ||
            std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") != 0)
            GTEST_SKIP() << "needs root, /dev/fuse, fusefat and mkfs.vfat (dosfstools)";
        folder_ = base_ / "fat";
        fs::create_directory(folder_);
        const std::string image = (base_ / "fat.img").native();
        ASSERT_EQ(std::system(("mkfs.vfat -C '" + image + "' 8192 >/dev/null").c_str()), 0);
        ASSERT_EQ(std::system(("fusefat -s -o rw+ '" + image + "' '" + folder_.native() + "' >/dev/null").c_str()), 0);
        // Set after the mount command has succeeded, so TearDown() does not try to unmount a
        // folder that was not mounted.
        mounted_ = true;
    }

    void TearDown() override
    {
        // The volume has to be released before the base class deletes the scratch folder around
        // it. If it is still busy, the lazy unmount detaches it anyway.
        if (mounted_)
            std::system(("umount '" + folder_.native() + "' || umount -l '" + folder_.native() + "'").c_str());
        FolderFixture::TearDown();
    }

    bool mounted_ = false;
};

TEST_F(FatFolder, ScanLandsBesideAnExistingFile)
{
    putExisting();

    const fs::path published = publishText(folder_, payload("fat"));

    EXPECT_EQ(published, folder_ / "scan-2.png");
    EXPECT_EQ(contents(published), payload("fat"));
    EXPECT_EQ(contents(folder_ / "scan.png"), someoneElses);
    EXPECT_EQ(entries(folder_), (std::set<std::string> {"scan.png", "scan-2.png"}));
}

TEST_F(FatFolder, EndOfTheProcessLeavesNoHiddenFile)
{
    putExisting();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile file;
        const bool made = file.create(folder_) && writeText(file.fd(), payload("half"));
        const bool hidden = entries(folder_).size() == 2;
        removeTemporaryFiles();
        // While the writer still holds its descriptor: nothing may linger
        // under the file system's own hidden name for an open unlinked file.
        const bool gone = entries(folder_) == std::set<std::string> {"scan.png"};
        // What the writer's descriptor now holds is nobody's: its last calls
        // (a write, the fchmod of its file) touch no shared file, where
        // /dev/null would have taken a root writer's fchmod as its own mode.
        struct stat held {};
        const bool inert = ::fstat(file.fd(), &held) == 0 && S_ISFIFO(held.st_mode) && ::write(file.fd(), "x", 1) < 0;
        ::_exit(made && hidden && gone && inert ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(entries(folder_), std::set<std::string> {"scan.png"});
}

}  // namespace
