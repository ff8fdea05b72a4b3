/*
 * Builds a new file whose final name appears only once its data is on disk, without replacing a
 * file already there. create() opens it in the target folder, either with no name at all or, where
 * that is not supported, under a hidden temporary name; an empty tempPath_ marks the first kind.
 * publish() then gives it a free name. If that fails or is never called, discard() closes the file
 * and removes any temporary name.
 */
#include "scan/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t kFileMode = 0644;
constexpr int kMaxAttempts = 100000;

// umask() can only be read by changing it, which races with other threads
// creating files; the kernel reports it here without side effects.
mode_t currentUmask()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// EISDIR comes from kernels that do not know O_TMPFILE and see only a directory opened for
// writing.
bool lacksUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Filesystems without hard links (FAT on a USB stick) still refuse to rename
// onto an existing name when asked to.
bool lacksHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

// Attempt 1 gives "scan.pdf", attempt 2 "scan-2.pdf"; an empty extension adds no dot.
std::string candidateName(const std::string& stem, const std::string& extension, int attempt)
{
    std::string name = stem;
    if (attempt > 1)
        name.append("-").append(std::to_string(attempt));
    if (!extension.empty())
        name.append(".").append(extension);
    return name;
}

// The source is left with descriptor -1 and an empty path, so its destructor neither closes nor
// unlinks what moved here.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      tempPath_(std::exchange(other.tempPath_, {})),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_)
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        tempPath_ = std::exchange(other.tempPath_, {});
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::filesystem::path& folder)
{
    discard();
    error_ = 0;
    folder_ = folder;

    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        error_ = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error_ = ENOTDIR;
        return false;
    }

    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
    if (fd_ >= 0)
        return true;
    if (!lacksUnnamedFiles(errno)) {
        error_ = errno;
        return false;
    }

    std::string pattern = (folder / ".scan-XXXXXX.part").native();
    // The 5 is the length of ".part". The X's before it are replaced in place, so pattern then
    // holds the real name.
    fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    tempPath_ = pattern;
    // mkostemps() makes the file readable by its owner only, so the usual mode is set by hand;
    // fchmod() does not apply the umask as open() does.
    if (::fchmod(fd_, kFileMode & ~currentUmask()) != 0) {
        error_ = errno;
        discard();
        return false;
    }
    return true;
}

std::filesystem::path OutputFile::publish(const std::string& stem, const std::string& extension)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return {};
    }
    // fdatasync: the data and the size must be on disk before the name is;
    // the file's times need not be.
    if (::fdatasync(fd_) != 0) {
        error_ = errno;
        discard();
        return {};
    }

    // A file without a name can still be reached through its /proc entry, a symlink that linkat()
    // must be told to follow.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    bool useRename = false;
    // Each of the three calls fails with EEXIST if the name is taken, so testing and taking a name
    // are one step and no other program can slip in between.
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = folder_ / candidateName(stem, extension, attempt);
        int result;
        if (tempPath_.empty())
            result = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
        else if (!useRename)
            result = ::link(tempPath_.c_str(), candidate.c_str());
        else
            result = ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);

        if (result == 0) {
            // link() adds a second name, so the temporary one must go; a rename has already
            // removed it.
            if (!tempPath_.empty() && !useRename)
                ::unlink(tempPath_.c_str());
            tempPath_.clear();
            ::close(std::exchange(fd_, -1));
            return candidate;
        }
        if (errno == EEXIST)
            continue;
        if (!tempPath_.empty() && !useRename && lacksHardLinks(errno)) {
            useRename = true;
            // Cancels the loop's increment, so the same name is tried again by rename.
            --attempt;
            continue;
        }
        error_ = errno;
        discard();
        return {};
    }
    error_ = EEXIST;
    discard();
    return {};
}

void OutputFile::discard()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

// Length 0 means up to the end of the file. This only starts the writing and does not wait for it,
// so publish() still needs its fdatasync().
void OutputFile::startWriteback()
{
    if (fd_ >= 0)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}
