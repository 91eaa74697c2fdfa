// The configuration fetch on a network whose name server receives and never
// answers (a captive portal, a broken VPN, a laptop waking up). The process
// runs in a mount namespace of its own whose resolv.conf names a silent
// server on loopback, so nothing of the machine changes. Root is needed for
// the namespace and the name server's port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/http_client.h"
#include "log/texts.h"
#include "support/log_capture.h"
#include "support/thread_count.h"
#include "support/wait_until.h"
#include "tarsel/tarsel.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kSilentServer[] = "127.0.0.77";
// No host call may wait on the network; a blocking wait shows as a second.
constexpr milliseconds kHostCallBound{500};

// Binds the name server's port and never reads: every query goes unanswered
// until the resolver's own timeout (30 s, twice).
class SilentNameServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* variable :
             {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
            unsetenv(variable);
        }
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            s_skip = "no private mount namespace here (needs root)";
            return;
        }
        for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = socket(AF_INET, type, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            inet_pton(AF_INET, kSilentServer, &address.sin_addr);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                (type == SOCK_STREAM && listen(fd, 64) != 0)) {
                s_skip = "cannot bind the name server's port (needs root)";
                return;
            }
        }
        const std::string dir = ::testing::TempDir();
        if (!Replace(
                "/etc/resolv.conf", dir + "tarsel-resolv.conf",
                std::string("nameserver ") + kSilentServer + "\noptions timeout:30 attempts:2\n") ||
            !Replace("/etc/nsswitch.conf", dir + "tarsel-nsswitch.conf", "hosts: files dns\n")) {
            s_skip = "cannot bind-mount the resolver's configuration";
        }
    }

    static std::string s_skip;

private:
    static bool Replace(const char* target, const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        return mount(path.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    }
};

std::string SilentNameServerEnvironment::s_skip;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SilentNameServerEnvironment);

class DeadNameServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SilentNameServerEnvironment::s_skip.empty()) {
            GTEST_SKIP() << SilentNameServerEnvironment::s_skip;
        }
    }

    // Runs a host call and keeps the longest it took.
    template <typename Call>
    auto Timed(Call call) {
        const auto start = Clock::now();
        auto result = call();
        m_longest =
            std::max(m_longest, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
        return result;
    }

    // A service bound to a window id that no display knows: each start fetches
    // the configuration, then fails on the model, which is all this needs.
    ITarselService* NewService() {
        ITarselService* service = Timed([] { return CreateTarselService(); });
        service->Init(reinterpret_cast<HWND>(0x1234));
        return service;
    }
    void StartAndStop(ITarselService* service) {
        Timed([&] { return service->StartSceneMonitor("/nonexistent/scene.onnx", 5, 10, 5, 5); });
        Timed([&] {
            service->StopSceneMonitor();
            return 0;
        });
    }

    milliseconds m_longest{0};
};

// The whole fetch, name resolution included, ends at its deadline.
TEST_F(DeadNameServer, AFetchStuckInResolutionEndsAtItsDeadline) {
    std::string body;
    uint32_t status = 0;
    tarsel::HttpOptions options;
    options.totalTimeoutSeconds = 2;
    const auto start = Clock::now();
    EXPECT_FALSE(tarsel::HttpGet("https://config.tarsel.example/x", body, status, options));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// Hundreds of starts, stops and destructions while every fetch is stuck in
// name resolution: one fetch thread per service, one lookup thread for the
// process, host calls that never wait on the network, and nothing left of a
// destroyed service.
TEST_F(DeadNameServer, StartsStopsAndDestructionsStayBoundedAndNeverWait) {
    tarsel_test::LogCapture log;
    // Settle what a first start makes for the process (the lookup thread, the
    // model runtime's own), then measure against it.
    ITarselService* first = NewService();
    StartAndStop(first);
    ASSERT_TRUE(tarsel_test::WaitUntil([&] { return log.Contains(tarsel::texts::kFetching); }));
    DestroyTarselService(first);
    std::this_thread::sleep_for(milliseconds(200));
    const int settled = tarsel_test::ThreadCount();
    m_longest = milliseconds(0);

    ITarselService* service = NewService();
    int most = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
        StartAndStop(service);
        most = std::max(most, tarsel_test::ThreadCount());
    }
    EXPECT_LE(most, settled + 1) << "one fetch thread for the one service";
    EXPECT_LT(m_longest, kHostCallBound);
    std::printf(
        "300 starts and stops: %d threads at most (%d settled), longest host call %lld ms\n", most,
        settled, static_cast<long long>(m_longest.count()));

    // A destroyed service's fetch thread leaves as soon as it runs again: a
    // destruction never leaves one behind for the next to pile onto.
    m_longest = milliseconds(0);
    for (int round = 0; round < 100; ++round) {
        ITarselService* other = NewService();
        StartAndStop(other);
        Timed([&] {
            DestroyTarselService(other);
            return 0;
        });
        ASSERT_TRUE(tarsel_test::WaitUntil(
            [&] { return tarsel_test::ThreadCount() <= settled + 1; }, milliseconds(200)))
            << "round " << round << ": " << tarsel_test::ThreadCount() << " threads, "
            << settled + 1 << " at most";
    }
    EXPECT_LT(m_longest, kHostCallBound);
    std::printf("100 destructions: longest host call %lld ms\n",
                static_cast<long long>(m_longest.count()));

    Timed([&] {
        DestroyTarselService(service);
        return 0;
    });
    EXPECT_LT(m_longest, kHostCallBound);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(tarsel_test::ThreadCount(), settled) << "only the process's lookup thread is left";
    // No cancelled fetch reported anything: only a newest start's fetch may.
    EXPECT_FALSE(log.Contains(tarsel::texts::kConfigFailed));
}

}  // namespace
