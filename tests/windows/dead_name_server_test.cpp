// tarsel.dll's configuration fetch under Wine while the name server never
// answers. scripts/test-windows runs this program in a mount namespace whose
// resolv.conf names a silent server on loopback and sets
// TARSEL_TEST_DEAD_NAME_SERVER; run any other way it skips.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "log/texts.h"
#include "windows_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tarsel_windows_test::LogSink;
using tarsel_windows_test::TarselDll;

constexpr milliseconds kHostCallBound{500};

int ThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == ::GetCurrentProcessId();
    }
    ::CloseHandle(snapshot);
    return count;
}

// Without a default proxy the fetch resolves the production host itself.
void UseNoProxy() {
    HKEY key;
    if (::RegOpenKeyExW(
            HKEY_LOCAL_MACHINE,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
            KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, L"WinHttpSettings");
        ::RegCloseKey(key);
    }
}

class DeadNameServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("TARSEL_TEST_DEAD_NAME_SERVER") == nullptr) {
            GTEST_SKIP() << "run by scripts/test-windows under a silent name server";
        }
        UseNoProxy();
        ASSERT_TRUE(m_dll.Load());
    }

    template <typename Call>
    void Timed(Call call) {
        const auto start = Clock::now();
        call();
        m_longest =
            std::max(m_longest, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    }

    ITarselService* NewService() {
        ITarselService* service = nullptr;
        Timed([&] { service = m_dll.create(); });
        service->SetLogCallback(&LogSink::Callback, &LogSink::Sink());
        // A window no one has: each start fetches, then fails on the model.
        service->Init(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)));
        return service;
    }
    void StartAndStop(ITarselService* service) {
        Timed([&] { service->StartSceneMonitor("Z:\\nonexistent\\scene.onnx", 5, 10, 5, 5); });
        Timed([&] { service->StopSceneMonitor(); });
    }

    TarselDll m_dll;
    milliseconds m_longest{0};
};

// The bounds Wine's WinHTTP lets this build show: no host call waits on the
// network, and one service keeps one fetch thread (and the one thread Wine's
// WinHTTP resolves the name on) however often it starts. A destroyed
// service's thread stays inside Wine's blocked call until that call ends by
// itself (closing the request handle does not end it under Wine), so the
// count across destructions is not bounded here.
TEST_F(DeadNameServer, HostCallsNeverWaitAndAServiceKeepsOneFetchThread) {
    ITarselService* first = NewService();
    StartAndStop(first);
    Timed([&] { m_dll.destroy(first); });
    ::Sleep(500);
    const int settled = ThreadCount();
    ASSERT_GT(settled, 0);

    ITarselService* service = NewService();
    int most = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        StartAndStop(service);
        most = std::max(most, ThreadCount());
    }
    EXPECT_LE(most, settled + 2) << "one fetch thread for the one service, one of Wine's";
    for (int round = 0; round < 20; ++round) {
        ITarselService* other = NewService();
        StartAndStop(other);
        Timed([&] { m_dll.destroy(other); });
    }
    Timed([&] { m_dll.destroy(service); });
    EXPECT_LT(m_longest, kHostCallBound);
    std::printf("threads: %d settled, %d at most over the starts, %d after the destructions\n",
                settled, most, ThreadCount());
    EXPECT_FALSE(LogSink::Sink().Contains(3, tarsel::texts::kConfigFailed))
        << "a cancelled fetch reported a failure";
}

}  // namespace
