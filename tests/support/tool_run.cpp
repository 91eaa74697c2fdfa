#include "support/tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace tarsel_test {

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    static std::atomic<int> runs{0};
    const std::string stem = ::testing::TempDir() + "tarsel-host-" + std::to_string(getpid()) +
                             "-" + std::to_string(++runs);
    m_outPath = stem + ".out";
    m_errPath = stem + ".err";
    m_pid = fork();
    if (m_pid != 0) return;
    // The tool ends with the test however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    const int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

ToolRun RunningTool::Wait(int limitSeconds) {
    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            ADD_FAILURE() << "tarsel-host did not finish in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(m_outPath);
    run.err = ReadAll(m_errPath);
    return run;
}

void RunningTool::Signal(int number) {
    if (m_pid > 0) kill(m_pid, number);
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, int limitSeconds) {
    return RunningTool(program, args, env).Wait(limitSeconds);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempFolder(const char* name) {
    std::string path = ::testing::TempDir() + name + "-XXXXXX";
    return mkdtemp(&path[0]) != nullptr ? path : std::string();
}

}  // namespace tarsel_test
