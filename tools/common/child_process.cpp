/*
 * Runs a helper program with its standard output piped back and waits for the first line it
 * prints, which Start hands back as the ready line. After Start succeeds, the object owns the
 * child's pid and the read end of the pipe. Stop and Kill both go through Signal, which signals,
 * reaps and closes the pipe. Start begins by stopping any child it still holds.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarsel_tools {

bool ChildProcess::Start(const std::vector<std::string>& argv, int timeoutSeconds,
                         std::string& readyLine, std::string& error) {
    Stop();
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // execvp needs mutable char pointers; they point into this copy, which the child inherits
    // across fork.
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& arg : args) raw.push_back(&arg[0]);
    raw.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child ends with the thread that started it, however that ends
        // (a crash, an abort, a kill): no server of a dead test lives on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal will never come, so the child
        // leaves at once.
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;
    m_output = fds[0];
    readyLine.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_output, POLLIN, 0};
        // Polls in 100 ms steps so the deadline is checked even while the child stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // A read of 0 means the child closed its output or exited before a newline, which counts
        // as no ready line.
        if (read(m_output, &c, 1) != 1) break;
        if (c == '\n') return true;
        readyLine += c;
    }
    error = "no ready line from " + argv[0];
    Stop();
    return false;
}

void ChildProcess::Signal(int signal) {
    if (m_pid <= 0) return;
    kill(m_pid, signal);
    // Blocks until the child has exited, so no zombie is left behind.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (m_output >= 0) close(m_output);
    m_output = -1;
}

void ChildProcess::Kill() {
    Signal(SIGKILL);
}

void ChildProcess::Stop() {
    Signal(SIGTERM);
}

}  // namespace tarsel_tools
