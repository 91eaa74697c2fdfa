// tarsel-host run as a user runs it: a child process with its own
// environment, its output kept in files.
#ifndef TARSEL_TESTS_TOOL_RUN_H
#define TARSEL_TESTS_TOOL_RUN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tarsel_test {

struct ToolRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Started in the background; Wait collects it (killed after limitSeconds).
class RunningTool {
public:
    RunningTool(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});
    ToolRun Wait(int limitSeconds = 120);
    // As a terminal's Ctrl-C would (SIGINT).
    void Signal(int number);

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, int limitSeconds = 120);

std::string ReadAll(const std::string& path);
// A new folder under the test's temporary directory.
std::string TempFolder(const char* name);

}  // namespace tarsel_test

#endif  // TARSEL_TESTS_TOOL_RUN_H
