#include "pages/OutputFile.h"

#include "pages/TemporaryFiles.h"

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

bool lacksUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Filesystems without hard links (FAT on a USB stick) may still refuse to
// rename onto an existing name when asked to.
bool lacksHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// What a file system says when it has no such operation at all, as opposed
// to one that failed: FAT in user space has no permissions and no renames
// with flags, some network shares no fsync.
bool lacksOperation(int error)
{
    return error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM;
}

// Ways to give a finished named file its final name without replacing
// anything, the strongest first.
enum class Naming { Link, RenameNoReplace, Reservation };

// 0, or the errno of the failure. The temporary name is gone after success.
int nameFile(Naming naming, const char* temporary, const char* candidate)
{
    switch (naming) {
    case Naming::Link:
        if (::link(temporary, candidate) != 0)
            return errno;
        ::unlink(temporary);
        return 0;
    case Naming::RenameNoReplace:
        return ::renameat2(AT_FDCWD, temporary, AT_FDCWD, candidate, RENAME_NOREPLACE) == 0 ? 0 : errno;
    case Naming::Reservation: {
        // Nobody who creates files exclusively can take the name from us now,
        // so the plain rename only ever replaces our own empty reservation.
        const int reserved = ::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (reserved < 0)
            return errno;
        ::close(reserved);
        if (::rename(temporary, candidate) != 0) {
            const int error = errno;
            ::unlink(candidate);
            return error;
        }
        return 0;
    }
    }
    return EINVAL;
}

// The name must survive a power cut before the parent is told of it. A file
// system that cannot do this leaves the name as durable as it gets; the file
// is complete and reported all the same.
void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string candidateName(const std::string& stem, const std::string& extension, int attempt)
{
    std::string name = stem;
    if (attempt > 1)
        name.append("-").append(std::to_string(attempt));
    if (!extension.empty())
        name.append(".").append(extension);
    return name;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      tempPath_(std::exchange(other.tempPath_, {})),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      registrySlot_(std::exchange(other.registrySlot_, temporaryFiles::untracked))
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
        registrySlot_ = std::exchange(other.registrySlot_, temporaryFiles::untracked);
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
    return createNamed();
}

bool OutputFile::createNamed()
{
    if (!temporaryFiles::beginChange(registrySlot_)) {
        error_ = ECANCELED;
        return false;
    }
    std::string pattern = (folder_ / ".scan-XXXXXX.part").native();
    fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        temporaryFiles::settle(registrySlot_, nullptr, -1);
        return false;
    }
    tempPath_ = pattern;
    temporaryFiles::settle(registrySlot_, tempPath_.c_str(), fd_);
    if (::fchmod(fd_, kFileMode & ~currentUmask()) != 0 && !lacksOperation(errno)) {
        error_ = errno;
        discard();
        return false;
    }
    return true;
}

std::filesystem::path OutputFile::publish(const std::string& stem, const std::string& extension)
{
    if (fd_ < 0)
        return failed(EBADF);
    // fdatasync: the data and the size must be on disk before the name is;
    // the file's times need not be.
    if (::fdatasync(fd_) != 0 && !lacksOperation(errno))
        return failed(errno);
    if (!tempPath_.empty())
        return publishNamed(stem, extension);

    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = folder_ / candidateName(stem, extension, attempt);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return published(candidate);
        if (errno != EEXIST)
            return failed(errno);
    }
    return failed(EEXIST);
}

std::filesystem::path OutputFile::publishNamed(const std::string& stem, const std::string& extension)
{
    // Closed before it is named: some file systems in user space keep a name
    // that goes away while its file is open under another hidden one.
    if (!temporaryFiles::beginChange(registrySlot_))
        return failed(ECANCELED);
    ::close(std::exchange(fd_, -1));
    temporaryFiles::settle(registrySlot_, tempPath_.c_str(), -1);

    Naming naming = Naming::Link;
    for (int attempt = 1; attempt <= kMaxAttempts;) {
        const std::filesystem::path candidate = folder_ / candidateName(stem, extension, attempt);
        if (!temporaryFiles::beginChange(registrySlot_)) {
            // The end of the process removes the file; it is no longer ours.
            tempPath_.clear();
            return failed(ECANCELED);
        }
        const int error = nameFile(naming, tempPath_.c_str(), candidate.c_str());
        if (error == 0) {
            temporaryFiles::settle(registrySlot_, nullptr, -1);
            tempPath_.clear();
            return published(candidate);
        }
        temporaryFiles::settle(registrySlot_, tempPath_.c_str(), -1);
        if (error == EEXIST)
            ++attempt;
        else if (naming == Naming::Link && lacksHardLinks(error))
            naming = Naming::RenameNoReplace;
        else if (naming == Naming::RenameNoReplace && lacksOperation(error))
            naming = Naming::Reservation;
        else
            return failed(error);
    }
    return failed(EEXIST);
}

std::filesystem::path OutputFile::published(const std::filesystem::path& name)
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    syncFolder(folder_);
    return name;
}

std::filesystem::path OutputFile::failed(int errorNumber)
{
    error_ = errorNumber;
    discard();
    return {};
}

void OutputFile::discard()
{
    if (tempPath_.empty()) {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        return;
    }
    const bool tracked = registrySlot_ != temporaryFiles::untracked;
    if (!temporaryFiles::beginChange(registrySlot_) && tracked) {
        // The process is ending and its end removes the file; the descriptor
        // is left for it too.
        fd_ = -1;
        tempPath_.clear();
        return;
    }
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    temporaryFiles::settle(registrySlot_, nullptr, -1);
}

void OutputFile::startWriteback()
{
    if (fd_ >= 0)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}
