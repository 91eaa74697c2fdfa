// The servers a test starts (Xvfb, picom, weston, the configuration server)
// end with the test however it ends: a test program killed mid-run leaves none
// of them behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "child_process.h"
#include "support/wait_until.h"

namespace {

// Gone, or a zombie nobody has reaped yet: either way no longer running.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(ChildProcess, EndsWithTheProgramThatStartedItHoweverThatEnds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // A stand-in test program: starts its server, then is killed.
        close(fds[0]);
        tarsel_tools::ChildProcess server;
        std::string ready, error;
        pid_t pid = -1;
        if (server.Start({"sh", "-c", "echo ready; exec sleep 600"}, 10, ready, error)) {
            pid = server.Pid();
        }
        if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        pause();
        _exit(0);
    }
    close(fds[1]);
    pid_t server = -1;
    ASSERT_EQ(read(fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(fds[0]);
    ASSERT_GT(server, 0);
    EXPECT_FALSE(Ended(server));
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    EXPECT_TRUE(tarsel_test::WaitUntil([&] { return Ended(server); }, std::chrono::seconds(5)))
        << "the server outlived the program that started it";
    kill(server, SIGKILL);  // only if the test failed
}

}  // namespace
