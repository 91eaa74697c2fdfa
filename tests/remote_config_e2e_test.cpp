// The configuration fetch of a start, over real HTTPS through the proxy
// environment, seen through the host interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "support/service_parts.h"
#include "config/config_servers.h"
#include "config/remote_config_client.h"
#include "support/config_server.h"
#include "support/log_capture.h"
#include "tarsel/tarsel.h"
#include "log/texts.h"

namespace {

using tarsel_test::ConfigServer;
using tarsel_test::LogCapture;
using tarsel_test::LogLine;

// The full address that mode 0 resolves to; the second line of every start names it together with
// server mode 0.
const char kProductionUrl[] =
    "https://config.tarsel.example/api/v1/ludora.vessel.game.Gloamsight/PushConfig";
// The level-3 failure line, whose message the tests wait for whenever an answer must be rejected.
const LogLine kFailed{3, tarsel::texts::kConfigFailed};

// Polls the capture every 20 ms until Contains finds the prefix or the limit passes, then checks
// once more so that a line arriving during the last sleep still counts.
bool WaitForLine(const LogCapture& log, const std::string& prefix, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log.Contains(prefix)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log.Contains(prefix);
}

// Keeps, in capture order, only the lines whose message holds the configuration marker or the
// server_mode= text. Other lines of the same start, such as the failed model load, then cannot
// disturb the comparisons.
std::vector<LogLine> ConfigLines(const LogCapture& log) {
    std::vector<LogLine> lines;
    for (const LogLine& line : log.Lines()) {
        if (line.message.find("配置") != std::string::npos ||
            line.message.find("server_mode=") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Every test gets a fresh service, initialised and routed through the suite's shared configuration
// server. That server's answer is set per test before Start.
class RemoteConfigEndToEnd : public tarsel_test::ConfigServerSuite {
protected:
    void SetUp() override {
        ConfigServerSuite::SetUp();
        // This is set before the service exists, so every fetch the test's starts make goes
        // through the suite's proxy; TearDown removes it again.
        setenv("https_proxy", s_server->ProxyUrl().c_str(), 1);
        // The export's parts; the state kept to read the tuning values.
        tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
        // The shared state is copied before the options are moved into the service, so tests can
        // still read the tuning values that the fetch writes.
        m_state = options.state;
        m_service = tarsel_test::CreateServiceWith(std::move(options));
        // Init is given a handle cast from an integer, not a real window; the fetch does not need
        // one.
        ASSERT_TRUE(m_service->Init(reinterpret_cast<HWND>(uintptr_t{0x400001})));
    }
    void TearDown() override {
        // A test that destroys the service itself sets the pointer to null, which keeps the
        // service from being destroyed twice here.
        if (m_service != nullptr) DestroyTarselService(m_service);
        unsetenv("https_proxy");
    }
    // A start whose model load fails still fetches.
    void Start() {
        // The model path does not exist, so the start returns false. The fetch it began keeps
        // running, and its log lines are what the tests inspect.
        EXPECT_FALSE(m_service->StartSceneMonitor("/nonexistent/model.onnx", 5, 15, 5, 5));
    }

    std::shared_ptr<tarsel::MonitorState> m_state;
    ITarselService* m_service = nullptr;
};

TEST_F(RemoteConfigEndToEnd, AValidAnswerIsAppliedWithItsFiveLines) {
    // A full answer with error code 0 and all four tuning keys.
    s_server->Answer(200, R"({"result":{"error_code":0},"interval":10,"resolution":"720p",)"
                          R"("forward_windows":3,"backward_windows":4})");
    LogCapture log;
    Start();
    // The done line comes after the four value lines, so once it appears the whole sequence has
    // been logged.
    ASSERT_TRUE(WaitForLine(log, tarsel::texts::kConfigDone, std::chrono::seconds(30)));
    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{1, tarsel::texts::kFetching}));
    EXPECT_EQ(lines[1], (LogLine{1, tarsel::texts::ConfigServer(0, kProductionUrl)}));
    // The exact configuration sequence: fetching, the server line, the four values in order, then
    // done. A duplicate, missing or reordered line fails the comparison.
    EXPECT_EQ(ConfigLines(log), (std::vector<LogLine>{lines[0],
                                                      lines[1],
                                                      {1, tarsel::texts::ConfigInterval(10)},
                                                      {1, tarsel::texts::ConfigResolution("720p")},
                                                      {1, tarsel::texts::ConfigForward(3)},
                                                      {1, tarsel::texts::ConfigBackward(4)},
                                                      {1, tarsel::texts::kConfigDone}}));
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    // The request reached the server under the production path, which shows that the default mode
    // used the production address.
    EXPECT_EQ(requests.back().path, "/api/v1/ludora.vessel.game.Gloamsight/PushConfig");
}

TEST_F(RemoteConfigEndToEnd, BadAnswersChangeNothing) {
    // The answers are a non-zero error code, an HTTP 500, a body that is not JSON, and an empty
    // body. Each must end in the failure line and in no update line.
    struct Case {
        int status;
        const char* body;
    } cases[] = {{200, R"({"result":{"error_code":1001},"interval":10})"},
                 {500, R"({"interval":10})"},
                 {200, "<html>not json</html>"},
                 {200, ""}};
    // The same service is started again for each case, and each start makes a fresh fetch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        s_server->Answer(c.status, c.body);
        LogCapture log;
        Start();
        ASSERT_TRUE(WaitForLine(log, kFailed.message, std::chrono::seconds(30)));
        // Every value line begins with this update prefix, so its absence shows that no value was
        // applied.
        EXPECT_FALSE(log.Contains("[TarselService] 更新配置"));
    }
}

TEST_F(RemoteConfigEndToEnd, DestructionCancelsASlowFetchAndNoLateLineFollows) {
    // The third argument holds the answer back, so the request is still waiting when the service
    // is destroyed.
    s_server->Answer(200, R"({"interval":1})", 20);
    LogCapture log;
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is under way
    const auto start = std::chrono::steady_clock::now();
    DestroyTarselService(m_service);
    m_service = nullptr;
    // Destruction must cancel the pending request instead of waiting out the slow answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // After 1.5 s of quiet only the fetching and server lines may exist; a value or failure line
    // here would come from a fetch that outlived its service.
    EXPECT_TRUE(ConfigLines(log).size() == 2u) << "late line after destruction";
}

// A log callback that blocks on the first update line until the test releases it, or for at most
// 10 s. It passes every other line straight through.
struct Blocking {
    std::atomic<bool> blocked{false};
    std::atomic<bool> released{false};
    static void OnLog(int, const char* message, void* self) {
        auto* blocking = static_cast<Blocking*>(self);
        // rfind at position 0 is a prefix test.
        if (std::string(message).rfind("[TarselService] 更新配置 interval=", 0) != 0) return;
        // A host whose log callback waits for the thread that is destroying.
        blocking->blocked.store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!blocking->released.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(RemoteConfigEndToEnd, ALogCallbackBlockedOnTheDestroyingThread) {
    s_server->Answer(200, R"({"interval":4})");
    // Static storage keeps the object valid beyond the test body, since the blocked callback may
    // still be reading it.
    static Blocking blocking;
    m_service->SetLogCallback(&Blocking::OnLog, &blocking);
    Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for the fetch to reach the update line and block there.
    while (!blocking.blocked.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(blocking.blocked.load());
    const auto start = std::chrono::steady_clock::now();
    // Destruction must return within 5 s even though the callback it would wait on is still
    // blocked.
    DestroyTarselService(m_service);
    m_service = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Releasing lets the blocked callback return, and the 100 ms sleep gives the fetch thread time
    // to finish.
    blocking.released.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The rest of the answer found no service to apply to.
    ITarselService* quiet = CreateTarselService();
    quiet->SetLogCallback(nullptr, nullptr);
    DestroyTarselService(quiet);
}

// Only a verified production server's values are applied: the server chosen
// without a debug profile is verified against the authorities trusted here
// (the substitute's own, through TARSEL_CA_FILE).
TEST_F(RemoteConfigEndToEnd, OnlyAVerifiedProductionServerIsApplied) {
    // Each case gives the kind of certificate the server presents, whether its authority is
    // trusted through TARSEL_CA_FILE, and whether interval 6 must reach the tuning.
    struct Case {
        const char* certificate;
        bool trusted;
        bool applied;
        // clang-format off
    } cases[] = {
        {"valid", true, true},
        {"valid", false, false},
        {"expired", true, false},
        {"other-name", true, false},
        {"self-signed", true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.trusted ? "" : ", authority not trusted"));
        // The server's answer is described as JSON: the status, the certificate to present, and
        // the body as an escaped string.
        s_server->AnswerJson(std::string(R"({"status":200,"certificate":")") + c.certificate +
                             R"(","body":"{\"result\":{\"error_code\":0},\"interval\":6}"})");
        if (c.trusted) {
            setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
        } else {
            unsetenv("TARSEL_CA_FILE");
        }
        // The interval is reset to 5 before each start, so a rejected answer leaves 5 and an
        // applied one shows 6.
        m_service->SetCaptureInterval(5);
        LogCapture log;
        Start();
        // Waits for whichever closing line the case expects: done if the answer is applied,
        // failure if it is rejected.
        ASSERT_TRUE(WaitForLine(log, c.applied ? tarsel::texts::kConfigDone : kFailed.message,
                                std::chrono::seconds(30)));
        EXPECT_EQ(log.Contains(tarsel::texts::ConfigInterval(6)), c.applied);
        EXPECT_EQ(m_state->tuning.CaptureInterval(), c.applied ? 6 : 5);
    }
    // Restores the variable that the untrusted case removed, for the tests that follow.
    setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
}

// The QA and test servers (modes 1 and 2, which only a developer's debug
// profile selects) keep their tolerance; every other mode is production.
TEST_F(RemoteConfigEndToEnd, EachServerModeVerifiesOrToleratesAsItShould) {
    // Modes 1 and 2 tolerate bad certificates, while 0, 3 and -1 verify. For example, mode 0 with
    // an expired certificate is rejected, but mode 2 with a self-signed one is applied.
    for (int mode : {0, 1, 2, 3, -1}) {
        for (const char* certificate : {"valid", "expired", "other-name", "self-signed"}) {
            SCOPED_TRACE(std::to_string(mode) + ", " + certificate);
            s_server->AnswerJson(std::string(R"({"status":200,"certificate":")") + certificate +
                                 R"(","body":"{\"interval\":6}"})");
            const bool expectApplied =
                std::string(certificate) == "valid" || mode == 1 || mode == 2;
            // Verification is off only for modes 1 and 2.
            EXPECT_EQ(tarsel::VerifiesCertificate(mode), mode != 1 && mode != 2);
            std::promise<tarsel::RemoteConfig> answer;
            {
                tarsel::RemoteConfigClient client;
                // The callback passes the parsed configuration to this thread through the promise.
                client.FetchAsync(
                    tarsel::ConfigUrlForMode(mode), tarsel::VerifiesCertificate(mode),
                    [&answer](const tarsel::RemoteConfig& config) { answer.set_value(config); });
                auto future = answer.get_future();
                // The 30 s limit turns a callback that never fires into a failure rather than a
                // hang.
                ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
                const tarsel::RemoteConfig config = future.get();
                EXPECT_EQ(config.valid, expectApplied);
                if (expectApplied) {
                    EXPECT_EQ(config.interval, 6);
                }
            }
        }
    }
}

// Text from the server reaches the log without its control characters; the
// stored value is what was received.
TEST_F(RemoteConfigEndToEnd, RemoteTextIsEscapedInTheLog) {
    // The resolution carries a newline, a text shaped like a log prefix, and an ESC character.
    s_server->Answer(200, "{\"resolution\":\"720p\\n[00:00:00.000][ERROR] forged\\u001b[0m\"}");
    LogCapture log;
    Start();
    ASSERT_TRUE(WaitForLine(log, tarsel::texts::kConfigDone, std::chrono::seconds(30)));
    // In the log each control character appears as a \x escape, so the received text cannot begin
    // a line of its own.
    EXPECT_TRUE(log.Contains(
        tarsel::texts::ConfigResolution("720p\\x0A[00:00:00.000][ERROR] forged\\x1B[0m")));
    // No logged message may hold any byte below 0x20.
    for (const LogLine& line : log.Lines()) {
        for (char ch : line.message)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << line.message;
    }
    // The tuning stores the received text unchanged.
    EXPECT_EQ(m_state->tuning.Resolution(), "720p\n[00:00:00.000][ERROR] forged\x1b[0m");
}

}  // namespace
