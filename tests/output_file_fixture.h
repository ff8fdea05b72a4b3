// A scratch folder for the output file's suites, run once with unnamed
// temporary files and once with the named ones used where those are missing.
#pragma once
#include "pages/OutputFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Every machine the tests run on has O_TMPFILE; the named temporary file used
// on filesystems without it (FAT, NFS) is reached by making open() refuse it.
inline std::atomic<bool> refuseUnnamedFiles {false};

// Defined here since each of these test programs is one source file: the
// program's one open(), in front of the C library's.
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

enum class TempKind { Unnamed, NamedFallback };

inline bool writeText(int fd, const std::string& text)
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

inline std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void putFile(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

inline std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// Large enough to span several pages, distinct per writer.
inline std::string payload(const std::string& label)
{
    std::string text;
    while (text.size() < 20000)
        text += label + ";";
    return text;
}

inline fs::path publishText(const fs::path& folder, const std::string& text, const std::string& stem = "scan")
{
    OutputFile file;
    if (!file.create(folder) || !writeText(file.fd(), text))
        return {};
    return file.publish(stem, "png");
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

inline std::string tempKindName(const ::testing::TestParamInfo<TempKind>& info)
{
    return info.param == TempKind::Unnamed ? "Unnamed" : "NamedFallback";
}
