#pragma once
#include <filesystem>
#include <string>

// A scan file that is written without a name and appears in the folder only
// when complete, under the first free name of stem.ext, stem-2.ext, ...
// Publishing never replaces an existing file, even one another process
// creates at the same moment. An unpublished file leaves nothing behind, also
// when the process ends before it is published (see TemporaryFiles.h).
//
// File systems in user space, FAT and some network shares lack unnamed files,
// hard links, renames that refuse to replace, permission changes or fsync;
// each is done without where missing, down to reserving the name with an
// exclusive create and renaming the finished file over the reservation.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    // On failure returns false with errorNumber() set (ENOENT, ENOTDIR,
    // EACCES, EROFS, ENOSPC, ...).
    bool create(const std::filesystem::path& folder);
    int fd() const { return fd_; }
    // Starts writing what the file holds so far to disk, without waiting, so
    // that the flush before publishing has little left to do.
    void startWriteback();
    // Flushes to disk, then gives the data its final name and makes that
    // name durable. Returns the full path on success, an empty path on
    // failure (errorNumber() set).
    std::filesystem::path publish(const std::string& stem, const std::string& extension);
    // Drops the data; nothing stays in the folder.
    void discard();
    int errorNumber() const { return error_; }

private:
    bool createNamed();
    std::filesystem::path publishNamed(const std::string& stem, const std::string& extension);
    std::filesystem::path published(const std::filesystem::path& name);
    std::filesystem::path failed(int errorNumber);

    std::filesystem::path folder_;
    std::filesystem::path tempPath_;  // empty when the file has no name (O_TMPFILE)
    int fd_ = -1;
    int error_ = 0;
    int registrySlot_ = -1;  // temporaryFiles::untracked
};

// The candidate names in the order they are tried: stem.ext, stem-2.ext, ...
std::string candidateName(const std::string& stem, const std::string& extension, int attempt);
