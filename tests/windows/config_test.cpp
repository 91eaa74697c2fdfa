// The configuration fetch of a start in tarsel.dll under Wine: WinHTTP through
// the prefix's default proxy to the substitute HTTPS server (started by
// scripts/test-windows, which names its folder and proxy port in the
// environment), and the server mode from C:\ludoradebug.txt.
#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows_support.h"
#include "log/texts.h"

#ifndef TARSEL_CONFIG_HOST_PRODUCTION
#error "the configuration hosts come from the build"
#endif

namespace {

using tarsel_windows_test::LogSink;
using tarsel_windows_test::TarselDll;
using tarsel_windows_test::TestWindow;

const std::string kPath = "/api/v1/ludora.vessel.game.Gloamsight/PushConfig";
constexpr const char* kFailed = tarsel::texts::kConfigFailed;
constexpr const char* kApplied = tarsel::texts::kConfigDone;
const wchar_t kProfile[] = L"C:\\ludoradebug.txt";

std::string Url(const char* host) {
    return std::string("https://") + host + kPath;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Points WinHTTP's default proxy (what "netsh winhttp set proxy" stores) at
// the substitute server's CONNECT proxy, which tunnels every target to it.
bool SetDefaultProxy(const std::string& proxy) {
    std::vector<BYTE> value;
    const auto put = [&value](DWORD word) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&word);
        value.insert(value.end(), bytes, bytes + sizeof word);
    };
    put(0x18);  // the settings' magic number
    put(0);
    put(2);  // a named proxy
    put(static_cast<DWORD>(proxy.size()));
    value.insert(value.end(), proxy.begin(), proxy.end());
    put(0);  // no bypass list
    HKEY key = nullptr;
    if (::RegCreateKeyExW(
            HKEY_LOCAL_MACHINE,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = ::RegSetValueExW(key, L"WinHttpSettings", 0, REG_BINARY, value.data(),
                                     static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
}

// Adds the substitute server's authority (a PEM file) to the current user's
// trusted roots, where WinHTTP's certificate check finds it.
bool TrustAuthority(const std::string& pemPath) {
    std::ifstream in(pemPath, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (pem.empty() || !::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr,
                                               &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                nullptr, nullptr)) {
        return false;
    }
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return false;
    const bool ok =
        ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    ::CertCloseStore(store, 0);
    return ok;
}

bool WaitForLine(LogSink& sink, const std::string& prefix, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < milliseconds) {
        if (sink.CountStartingWith(prefix) > 0) return true;
        ::Sleep(20);
    }
    return sink.CountStartingWith(prefix) > 0;
}

class ConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = Environment("TARSEL_TEST_CONFIG_DIR");
        const std::string port = Environment("TARSEL_TEST_CONFIG_PROXY_PORT");
        s_ready = !s_folder.empty() && !port.empty() && SetDefaultProxy("127.0.0.1:" + port) &&
                  TrustAuthority(s_folder + "\\ca.pem");
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready)
            << "run through scripts/test-windows: it starts the configuration server";
        ::DeleteFileW(kProfile);
        ASSERT_TRUE(m_dll.Load());
        m_service = m_dll.create();
        ASSERT_NE(m_service, nullptr);
        m_service->SetLogCallback(&LogSink::Callback, &m_sink);
        ASSERT_TRUE(m_service->Init(m_window.Handle()));
        m_sink.Clear();
    }
    void TearDown() override {
        if (m_service != nullptr) m_dll.destroy(m_service);
        ::DeleteFileW(kProfile);
    }

    // The substitute server's answer to every following request, with the
    // certificate it shows ("valid", "expired", "other-name", "self-signed")
    // and, when above 0, the bytes a second it trickles the body at.
    static void Answer(int status, const std::string& body, double delaySeconds = 0,
                       const char* certificate = "valid", double trickle = 0) {
        Json::Value answer(Json::objectValue);
        answer["status"] = status;
        answer["body"] = body;
        answer["delay"] = delaySeconds;
        answer["certificate"] = certificate;
        if (trickle > 0) answer["trickle"] = trickle;
        const std::string path = s_folder + "\\answer.json";
        {
            std::ofstream out(path + ".tmp", std::ios::binary);
            out << Json::FastWriter().write(answer);
        }
        ::MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // Method and target of every request the server saw: the proxy's
    // CONNECT targets and the HTTPS listener's GET paths.
    static std::vector<std::pair<std::string, std::string>> Requests() {
        std::vector<std::pair<std::string, std::string>> requests;
        std::ifstream in(s_folder + "\\requests.log");
        Json::Reader reader;
        for (std::string line; std::getline(in, line);) {
            Json::Value event;
            if (!reader.parse(line, event) || !event.isObject()) continue;
            if (event["listener"].asString() == "proxy") {
                requests.emplace_back("CONNECT", event["connect"].asString());
            } else {
                requests.emplace_back(event["method"].asString(), event["path"].asString());
            }
        }
        return requests;
    }
    // A start whose model load fails still fetches.
    void Start() {
        EXPECT_FALSE(m_service->StartSceneMonitor("C:\\no such model.onnx", 5, 15, 5, 5));
    }
    std::vector<std::pair<int, std::string>> ConfigLines() {
        std::vector<std::pair<int, std::string>> lines;
        for (const auto& line : m_sink.Lines()) {
            if (line.second.find("配置") != std::string::npos ||
                line.second.find("server_mode=") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static std::string s_folder;
    static bool s_ready;
    TarselDll m_dll;
    TestWindow m_window{64, 64, RGB(0, 0, 255)};
    ITarselService* m_service = nullptr;
    LogSink& m_sink = LogSink::Sink();
};

std::string ConfigTest::s_folder;
bool ConfigTest::s_ready = false;

TEST_F(ConfigTest, AValidAnswerIsAppliedWithItsFiveLines) {
    Answer(200, R"({"result":{"error_code":0},"interval":10,"resolution":"720p",)"
                R"("forward_windows":3,"backward_windows":4})");
    const size_t before = Requests().size();
    Start();
    ASSERT_TRUE(WaitForLine(m_sink, kApplied, 30000));
    const std::vector<std::pair<int, std::string>> expected = {
        {1, tarsel::texts::kFetching},
        {1, tarsel::texts::ConfigServer(0, Url(TARSEL_CONFIG_HOST_PRODUCTION))},
        {1, tarsel::texts::ConfigInterval(10)},
        {1, tarsel::texts::ConfigResolution("720p")},
        {1, tarsel::texts::ConfigForward(3)},
        {1, tarsel::texts::ConfigBackward(4)},
        {1, kApplied}};
    EXPECT_EQ(ConfigLines(), expected);
    // Through the proxy's tunnel to the production host. Wine's WinHTTP writes
    // the target in absolute form inside the tunnel, Windows in origin form.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before],
              (std::pair<std::string, std::string>{
                  "CONNECT", std::string(TARSEL_CONFIG_HOST_PRODUCTION) + ":443"}));
    EXPECT_EQ(requests[before + 1].first, "GET");
    const std::string& target = requests[before + 1].second;
    EXPECT_TRUE(target == kPath ||
                target == "https://" + std::string(TARSEL_CONFIG_HOST_PRODUCTION) + ":443" + kPath)
        << target;
}

TEST_F(ConfigTest, AnErrorCodeOrAFailedStatusGivesTheErrorLine) {
    for (const auto& answer :
         {std::pair<int, std::string>{200, R"({"result":{"error_code":1001},"interval":10})"},
          {500, R"({"interval":10})"}}) {
        SCOPED_TRACE(answer.first);
        m_sink.Clear();
        Answer(answer.first, answer.second);
        Start();
        ASSERT_TRUE(WaitForLine(m_sink, kFailed, 30000));
        EXPECT_TRUE(m_sink.Contains(3, kFailed));
        EXPECT_EQ(m_sink.CountStartingWith("[TarselService] 更新配置"), 0u);
    }
}

TEST_F(ConfigTest, TheProfileSelectsTheServer) {
    Answer(200, R"({"result":{"error_code":0},"interval":7})");
    const struct {
        const char* text;  // the profile file, or null for none
        int mode;
        std::string url;
        // clang-format off
    } cases[] = {
        {nullptr, 0, Url(TARSEL_CONFIG_HOST_PRODUCTION)},
        {"[Gloamkit]\r\nServerMode=0\r\n", 0, Url(TARSEL_CONFIG_HOST_PRODUCTION)},
        {"[Gloamkit]\r\nServerMode=1\r\n", 1, Url(TARSEL_CONFIG_HOST_QA)},
        {"[Gloamkit]\nServerMode = 2\n", 2, Url(TARSEL_CONFIG_HOST_TEST)},
        {"[Gloamkit]\r\nServerMode=-1\r\n", -1, Url(TARSEL_CONFIG_HOST_PRODUCTION)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ::DeleteFileW(kProfile);
        if (c.text != nullptr) {
            std::ofstream profile("C:\\ludoradebug.txt", std::ios::binary);
            profile << c.text;
        }
        m_sink.Clear();
        Start();
        ASSERT_TRUE(WaitForLine(m_sink, kApplied, 30000));
        EXPECT_TRUE(m_sink.Contains(1, tarsel::texts::ConfigServer(c.mode, c.url)));
    }
}

TEST_F(ConfigTest, DestroyingTheServiceCancelsASlowAnswer) {
    Answer(200, R"({"interval":1})", 20);
    Start();
    ASSERT_TRUE(WaitForLine(m_sink, "[TarselService] server_mode=", 5000));
    ::Sleep(300);  // the request is under way
    const DWORD start = ::GetTickCount();
    m_dll.destroy(m_service);
    m_service = nullptr;
    EXPECT_LT(::GetTickCount() - start, 5000u);
    ::Sleep(1500);
    EXPECT_EQ(ConfigLines().size(), 2u) << "a line after the destruction";
}

// The production server (no profile, or any mode but 1 and 2) is verified by
// WinHTTP against the trusted roots; the QA and test servers keep the
// tolerance of certificate problems.
TEST_F(ConfigTest, OnlyAVerifiedProductionServerIsApplied) {
    const struct {
        const char* profile;  // null: no profile file
        const char* certificate;
        bool applied;
        // clang-format off
    } cases[] = {
        {nullptr, "valid", true},
        {nullptr, "expired", false},
        {nullptr, "other-name", false},
        {nullptr, "self-signed", false},
        {"[Gloamkit]\r\nServerMode=3\r\n", "self-signed", false},
        {"[Gloamkit]\r\nServerMode=1\r\n", "expired", true},
        {"[Gloamkit]\r\nServerMode=2\r\n", "self-signed", true},
        {"[Gloamkit]\r\nServerMode=1\r\n", "other-name", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile != nullptr ? c.profile : "no profile") + ", " +
                     c.certificate);
        ::DeleteFileW(kProfile);
        if (c.profile != nullptr) {
            std::ofstream profile("C:\\ludoradebug.txt", std::ios::binary);
            profile << c.profile;
        }
        Answer(200, R"({"result":{"error_code":0},"interval":7})", 0, c.certificate);
        m_sink.Clear();
        Start();
        ASSERT_TRUE(WaitForLine(m_sink, c.applied ? kApplied : kFailed, 30000));
        EXPECT_EQ(m_sink.CountStartingWith(tarsel::texts::ConfigInterval(7)), c.applied ? 1u : 0u);
    }
}

// A server that trickles its body never stalls a receive, so only the
// fetch's own bound ends it: within 60 s, with the failure line.
TEST_F(ConfigTest, ATrickledAnswerEndsWithinTheFetchBound) {
    Answer(200, std::string(400, ' ') + R"({"interval":7})", 0, "valid", 2);
    const DWORD start = ::GetTickCount();
    Start();
    ASSERT_TRUE(WaitForLine(m_sink, kFailed, 90000));
    const DWORD took = ::GetTickCount() - start;
    EXPECT_GE(took, 55000u);
    EXPECT_LT(took, 75000u);
    EXPECT_EQ(m_sink.CountStartingWith("[TarselService] 更新配置"), 0u);
}

}  // namespace
