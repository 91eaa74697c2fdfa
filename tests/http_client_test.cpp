// The HTTP client against the substitute configuration server on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "config/http_client.h"
#include "config/url_parts.h"
#include "support/config_server.h"

namespace {

using tarsel::HttpGet;
using tarsel::HttpOptions;
using tarsel::ParseUrl;
using tarsel::UrlParts;
using tarsel_test::ConfigServer;

// These are the proxy variables in lower and upper case, plus the no_proxy exclusions. They are
// cleared so that a proxy set in the test runner's own environment cannot change where loopback
// requests go.
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

void ClearProxyEnvironment() {
    for (const char* name : kProxyVariables) unsetenv(name);
}

// For rows that fail, only the return value is checked. The expected ports follow a signed 32-bit
// read, ignore trailing text and keep the low 16 bits. So 70000 gives 70000 - 65536 = 4464, -1 and
// 2147483647 give 65535, -2147483648 gives 0, and 2147483648 fails. The scheme must be lowercase
// http or https, and the host must not be empty.
TEST(ParseUrl, TheTable) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        uint16_t port;
        const char* host;
        const char* path;
        // clang-format off
    } cases[] = {
        {"https://example/path?x=1", true, true, 443, "example", "/path?x=1"},
        {"http://example", true, false, 80, "example", "/"},
        {"http://example:8080/a", true, false, 8080, "example", "/a"},
        {"http://example:8080x/a", true, false, 8080, "example", "/a"},
        {"http://example:70000/", true, false, 4464, "example", "/"},
        {"http://example: -1/", true, false, 65535, "example", "/"},
        {"https://h/a#frag", true, true, 443, "h", "/a#frag"},
        {"http://a", true, false, 80, "a", "/"},
        {"HTTPS://example/", false, true, 443, "", ""},
        {"ftp://example/", false, false, 80, "", ""},
        {"example/path", false, false, 80, "", ""},
        {"http://", false, false, 80, "", ""},
        {"https://", false, true, 443, "", ""},
        {"http:///x", false, false, 80, "", ""},
        // A port with no digits or beyond a 32-bit integer fails; it does not throw.
        {"http://example:abc/", false, false, 80, "", ""},
        {"http://example:/", false, false, 80, "", ""},
        {"http://example:99999999999/", false, false, 80, "", ""},
        {"http://example:2147483647/", true, false, 65535, "example", "/"},
        {"http://example:-2147483648/", true, false, 0, "example", "/"},
        {"http://example:2147483648/", false, false, 80, "", ""},
        // Non-ASCII text stays as the URL has it, in UTF-8.
        {"http://b\xc3\xbc" "cher.example/\xe5\xb8\xa7", true, false, 80, "b\xc3\xbc" "cher.example",
         "/\xe5\xb8\xa7"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlParts parts;
        EXPECT_EQ(ParseUrl(c.url, parts), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts.secure, c.secure);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
    }
    // HttpGet returns false for a URL that ParseUrl rejects, here one whose port has no digits.
    std::string body;
    uint32_t status = 0;
    EXPECT_FALSE(HttpGet("http://example:abc/", body, status));
}

// Proxy variables are cleared after the suite's setup and again after each test. A variable set by
// one test therefore never reaches the next.
class HttpGetTest : public tarsel_test::ConfigServerSuite {
protected:
    void SetUp() override {
        ConfigServerSuite::SetUp();
        ClearProxyEnvironment();
    }
    void TearDown() override { ClearProxyEnvironment(); }
};

// HttpGet returns true whenever an HTTP answer arrives, whatever its status. Status and body come
// back as sent, over both HTTPS and plain HTTP.
TEST_F(HttpGetTest, StatusAndBodyAsTheServerSentThem) {
    struct Case {
        int status;
        std::string body;
        bool secure;
        // clang-format off
    } cases[] = {
        {200, "{\"interval\":10}", true}, {404, "not here", true}, {200, "", true},
        {500, "{\"interval\":1}", true},  {200, "plain", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        s_server->Answer(c.status, c.body);
        std::string body;
        uint32_t status = 0;
        const std::string url = c.secure ? s_server->HttpsUrl("/x") : s_server->HttpUrl("/x");
        EXPECT_TRUE(HttpGet(url, body, status));
        EXPECT_EQ(status, static_cast<uint32_t>(c.status));
        EXPECT_EQ(body, c.body);
    }
}

TEST_F(HttpGetTest, TheRequestAsTheServerSawIt) {
    s_server->Answer(200, "{}");
    // The server's record of requests grows across tests, so the count taken before the call picks
    // out this call's request.
    const size_t before = s_server->Requests().size();
    std::string body;
    uint32_t status = 0;
    ASSERT_TRUE(HttpGet(s_server->HttpsUrl("/api/v1/ludora.vessel.game.Gloamsight/PushConfig?a=1"),
                        body, status));
    const auto requests = s_server->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& seen = requests.back();
    EXPECT_EQ(seen.listener, "https");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/api/v1/ludora.vessel.game.Gloamsight/PushConfig?a=1");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    std::vector<std::string> names;
    for (const auto& [name, value] : seen.headers) {
        names.push_back(name);
        if (name == "User-Agent") {
            EXPECT_EQ(value, "tarsel/1.0");
        }
    }
    // Exactly two headers are sent, Host and then User-Agent, in that order.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent"}));
}

// With https_proxy set, the server's second-to-last record is the tunnel request for the host on
// port 443. The last record is the GET itself, carrying only the path.
TEST_F(HttpGetTest, ThroughTheProxyEnvironment) {
    s_server->Answer(200, "{\"interval\":3}");
    setenv("https_proxy", s_server->ProxyUrl().c_str(), 1);
    std::string body;
    uint32_t status = 0;
    // A name that resolves nowhere: only the proxy can carry it.
    ASSERT_TRUE(HttpGet("https://config.tarsel.example/api/v1/x", body, status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(body, "{\"interval\":3}");
    const auto requests = s_server->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].connect, "config.tarsel.example:443");
    EXPECT_EQ(requests.back().path, "/api/v1/x");

    // Once the variables are cleared, the same URL fails with status 0, which shows that the proxy
    // carried the first call.
    ClearProxyEnvironment();
    body.clear();
    status = 0;
    EXPECT_FALSE(HttpGet("https://config.tarsel.example/api/v1/x", body, status));
    EXPECT_EQ(status, 0u);
}

// The server sends a 2 MiB body (2u << 20). The call fails but still reports the 200 it saw, and
// the body it kept is at most 1 MiB.
TEST_F(HttpGetTest, ABodyOverTheCapFails) {
    s_server->AnswerWithBodySize(200, 2u << 20);
    std::string body;
    uint32_t status = 0;
    EXPECT_FALSE(HttpGet(s_server->HttpsUrl("/big"), body, status));
    EXPECT_EQ(status, 200u);
    EXPECT_LE(body.size(), 1u << 20);
}

TEST_F(HttpGetTest, ConnectionRefused) {
    // A port that was just free: nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose a free port. getsockname reads that port back, and
    // closing the socket leaves nothing listening on it. A refused connection gives false, status
    // 0 and an empty body.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    std::string body;
    uint32_t status = 0;
    EXPECT_FALSE(HttpGet("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", body,
                         status));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpGetTest, ASilentServerIsEndedByTheStallLimit) {
    // The server holds its answer back. With stallSeconds at 1, the call must fail with no status
    // in well under 15 seconds.
    s_server->Answer(200, "late", 20);
    HttpOptions options;
    options.stallSeconds = 1;
    std::string body;
    uint32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpGet(s_server->HttpsUrl("/slow"), body, status, options));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(status, 0u);
}

TEST_F(HttpGetTest, ACancelEndsATransferInFlight) {
    s_server->Answer(200, "late", 20);
    tarsel::HttpCancel cancel;
    HttpOptions options;
    options.cancel = &cancel;
    std::atomic<int64_t> cancelledAt{0};
    // After 300 ms the other thread records the time as a steady_clock tick count in an atomic,
    // then cancels. The main thread reads that time after join.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelledAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        cancel.Cancel();
    });
    std::string body;
    uint32_t status = 0;
    EXPECT_FALSE(HttpGet(s_server->HttpsUrl("/slow"), body, status, options));
    const auto returned = std::chrono::steady_clock::now();
    canceller.join();
    // The cancel wakes the transfer's wait: it ends at once, not at a timeout.
    const std::chrono::steady_clock::time_point cancelled{
        std::chrono::steady_clock::duration(cancelledAt.load())};
    EXPECT_LT(returned - cancelled, std::chrono::milliseconds(300));
    // Already cancelled: nothing is sent at all.
    const size_t before = s_server->Requests().size();
    // The HttpCancel is never reset, and options still points to it, so this second call is
    // refused before any request reaches the server.
    EXPECT_FALSE(HttpGet(s_server->HttpsUrl("/never"), body, status, options));
    EXPECT_EQ(s_server->Requests().size(), before);
}

// The whole call is bounded, whatever stage the server drags out.
TEST_F(HttpGetTest, TheWholeCallEndsWithinItsBound) {
    struct Case {
        const char* name;
        std::string answer;
        // clang-format off
    } cases[] = {
        {"headers late", R"({"status":200,"body":"{}","delay":30})"},
        {"body trickled two bytes a second", R"({"status":200,"body_size":200,"trickle":2})"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->AnswerJson(c.answer);
        HttpOptions options;
        options.totalTimeoutSeconds = 2;  // the stall limit alone would never end the trickle
        std::string body;
        uint32_t status = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(HttpGet(s_server->HttpsUrl("/slow"), body, status, options));
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the call ran until its 2-second deadline rather than failing
        // early for some other reason. 1900 ms allows 100 ms for timer slack.
        EXPECT_GE(took, std::chrono::milliseconds(1900));
        EXPECT_LT(took, std::chrono::seconds(6));
    }
}

// A tolerant call follows a redirect only to the same host over https. A verified call also
// follows one to another host name. Neither follows a redirect from https to http.
TEST_F(HttpGetTest, RedirectsFollowTheTrustOfTheCall) {
    const std::string https = "https://127.0.0.1:{https}";
    const std::string other = "https://localhost:{https}";  // another host name, the same server
    struct Case {
        const char* name;
        std::string location;
        bool verify;
        bool followed;
        // clang-format off
    } cases[] = {
        {"same host, tolerant", https + "/final", false, true},
        {"same host, verified", https + "/final", true, true},
        {"another host, verified", other + "/final", true, true},
        {"another host, tolerant", other + "/final", false, false},
        {"https to http", "http://127.0.0.1:{http}/final", false, false},
        {"https to http, verified", "http://127.0.0.1:{http}/final", true, false},
    };
    // clang-format on
    setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
    // With TARSEL_CA_FILE set just above, verified calls trust the server's own authority, so
    // verified cases can succeed on loopback.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // /start is redirected; every other path gets the answer.
        s_server->AnswerJson(
            R"({"status":200,"body":"{\"interval\":8}","redirect":{"path":"/start","location":")" +
            c.location + R"("}})");
        HttpOptions options;
        options.verifyCertificate = c.verify;
        std::string body;
        uint32_t status = 0;
        const bool ok = HttpGet(s_server->HttpsUrl("/start"), body, status, options);
        EXPECT_EQ(ok, c.followed);
        if (c.followed) {
            EXPECT_EQ(status, 200u);
            EXPECT_EQ(body, "{\"interval\":8}");
            EXPECT_EQ(s_server->Requests().back().path, "/final");
        } else {
            // When the redirect is refused, the server never sees a request for /final.
            EXPECT_NE(s_server->Requests().back().path, "/final");
        }
    }
}

// A chain of redirects /hop0 -> /hop1 -> ... -> /final, each after a delay.
std::string RedirectChain(int redirects, const std::string& last, double delay = 0) {
    // Builds one rule per hop: /hopN leads to /hopN+1, and the last hop leads to last, each after
    // the given delay. For example, RedirectChain(2, final) gives /hop0 to /hop1 and /hop1 to
    // final. With zero redirects the rule list is empty.
    std::string rules;
    for (int hop = 0; hop < redirects; ++hop) {
        const std::string next =
            hop + 1 < redirects ? "https://127.0.0.1:{https}/hop" + std::to_string(hop + 1) : last;
        if (!rules.empty()) rules += ",";
        rules += R"({"path":"/hop)" + std::to_string(hop) + R"(","location":")" + next +
                 R"(","delay":)" + std::to_string(delay) + "}";
    }
    return R"({"status":200,"body":"{\"interval\":8}","redirect":[)" + rules + "]}";
}

// Ten redirects succeed and an eleventh fails. A different port on the same host is treated like
// another host. Four hops at 0.8 s each take 3.2 s in all, so that chain must fail by its 2-second
// total.
TEST_F(HttpGetTest, RedirectRulesAtTheirEdges) {
    const std::string final = "https://127.0.0.1:{https}/final";
    struct Case {
        const char* name;
        std::string answer;
        bool verify;
        int totalTimeoutSeconds;
        bool followed;
        // clang-format off
    } cases[] = {
        {"ten redirects are followed", RedirectChain(10, final), false, 60, true},
        {"the eleventh is refused", RedirectChain(11, final), false, 60, false},
        {"the same host on another port, tolerant", RedirectChain(1, "https://127.0.0.1:{https2}/final"), false, 60, false},
        {"the same host on another port, verified", RedirectChain(1, "https://127.0.0.1:{https2}/final"), true, 60, true},
        // Each hop stays well under the deadline; the chain does not.
        {"a slow chain ends by the whole call's deadline", RedirectChain(4, final, 0.8), false, 2, false},
    };
    // clang-format on
    setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->AnswerJson(c.answer);
        HttpOptions options;
        options.verifyCertificate = c.verify;
        options.totalTimeoutSeconds = c.totalTimeoutSeconds;
        std::string body;
        uint32_t status = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = HttpGet(s_server->HttpsUrl("/hop0"), body, status, options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(ok, c.followed);
        if (c.followed) {
            EXPECT_EQ(body, "{\"interval\":8}");
        }
        EXPECT_EQ(s_server->Requests().back().path == "/final", c.followed);
        // Every case, followed or not, must end within its total timeout plus one second of slack.
        EXPECT_LT(took, std::chrono::seconds(c.totalTimeoutSeconds) + std::chrono::seconds(1));
    }
}

// Each certificate is tried both verified and tolerant. Tolerant calls always succeed. Verified
// calls succeed only with the valid certificate while its authority is named by TARSEL_CA_FILE. A
// failed call leaves the body empty.
TEST_F(HttpGetTest, CertificatesVerifiedOrToleratedAsAsked) {
    struct Case {
        const char* certificate;
        bool trustAuthority;
        bool acceptedWhenVerified;
        // clang-format off
    } cases[] = {
        {"valid", true, true},      {"valid", false, false},     {"expired", true, false},
        {"other-name", true, false}, {"self-signed", true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) +
                     (c.trustAuthority ? ", own authority trusted" : ""));
        s_server->AnswerJson(std::string(R"({"status":200,"body":"ok","certificate":")") +
                             c.certificate + "\"}");
        if (c.trustAuthority) {
            setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
        } else {
            // Without TARSEL_CA_FILE, the valid certificate's authority is not trusted, so its
            // verified call fails.
            unsetenv("TARSEL_CA_FILE");
        }
        for (bool verify : {true, false}) {
            HttpOptions options;
            options.verifyCertificate = verify;
            std::string body;
            uint32_t status = 0;
            const bool ok = HttpGet(s_server->HttpsUrl("/cert"), body, status, options);
            EXPECT_EQ(ok, verify ? c.acceptedWhenVerified : true)
                << (verify ? "verified" : "tolerant");
            EXPECT_EQ(body, ok ? "ok" : "");
        }
    }
    // Whichever case ran last, TARSEL_CA_FILE is left pointing at the server's authority.
    setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
}

}  // namespace
