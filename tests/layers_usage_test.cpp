// The layering helper's command line: every argument read strictly, and a
// wrong one answered with one line on standard error and status 2, never
// with an answer on standard output.
#include "pages/layers/LayerHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string realHelper()
{
    const char* path = std::getenv("KORVI_LAYER_HELPER");
    return path ? path : LayerHelper::defaultHelperPath();
}

}  // namespace

TEST(LayersUsage, WrongUsageIsALineOnStandardErrorAndStatusTwo)
{
    const std::vector<std::vector<std::string>> lines = {
        {"10", "10", "1", "10", "300"},
        {"10", "10", "1", "10", "300", "75", "1"},
        {"0", "10", "1", "10", "300", "75"},
        {"32769", "10", "1", "32769", "300", "75"},
        {"20000", "20000", "1", "20000", "300", "75"},
        {"10", "10", "2", "20", "300", "75"},
        {"10", "10", "3", "29", "300", "75"},
        {"10", "10", "1", "10", "0", "75"},
        {"10", "10", "1", "10", "10001", "75"},
        {"10", "10", "1", "10", "300", "101"},
        {"10", "10", "1", "10", "300", "0"},
        {"+10", "10", "1", "10", "300", "75"},
        {"10 ", "10", "1", "10", "300", "75"},
        {"", "10", "1", "10", "300", "75"},
        {"10", "10", "1", "4294967296", "300", "75"},
        {"10", "10", "1", "10", "300", "99999999999999999999999"},
    };
    const std::string helper = realHelper();
    for (const std::vector<std::string>& line : lines) {
        std::vector<std::string> arguments = {helper};
        arguments.insert(arguments.end(), line.begin(), line.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        const auto drain = [](int fd) {
            std::string text;
            char buffer[512];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, std::size_t(got));
            ::close(fd);
            return text;
        };
        const std::string said = drain(out[0]);
        const std::string complaint = drain(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string name;
        for (const std::string& argument : line)
            name += "[" + argument + "]";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name;
        EXPECT_TRUE(said.empty()) << name;
        EXPECT_EQ(complaint.rfind("usage: korvi-scan-layers ", 0), 0u) << complaint;
        EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
    }
}
