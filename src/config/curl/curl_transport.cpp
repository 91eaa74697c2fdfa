// The HTTP transport on libcurl, set up to behave like the platform HTTP
// service it stands in for: HTTP/1.1, the system proxy (the proxy environment
// variables, which libcurl reads when no proxy is set), no headers of our own,
// and its transport defaults (60 s to connect, 30 s stall limit, up to 10
// redirects, never from HTTPS to HTTP), with a bound on the whole exchange.
// Redirects are followed here, hop by hop, so that each hop's host can be
// checked against the trust the call was made with.
#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "config/curl/host_lookup.h"
#include "config/http_transport.h"
#include "util/posix/sigpipe_guard.h"

namespace tarsel {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, EasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, MultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// Removes the handle from the multi handle before either is cleaned up.
class MultiAttachment {
public:
    MultiAttachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) {
        m_attached = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~MultiAttachment() {
        if (m_attached) curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool IsAttached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached = false;
};

struct Transfer {
    std::string* body;
    size_t added = 0;
    size_t limit;
    HttpCancel* cancel;
};

size_t OnData(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (bytes > transfer->limit - transfer->added) return 0;  // over the cap: a failed read
    try {
        transfer->body->append(data, bytes);
    } catch (...) {
        return 0;  // nothing may unwind through libcurl
    }
    transfer->added += bytes;
    return bytes;
}

// libcurl calls this during connect and transfer, at least about once a second.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(context);
    return transfer->cancel != nullptr && transfer->cancel->IsCancelled() ? 1 : 0;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string UrlOf(const UrlParts& parts) {
    return std::string(parts.secure ? "https://" : "http://") + parts.host + ":" +
           std::to_string(parts.port) + parts.path;
}

void Configure(CURL* easy, const std::string& url, bool secure, curl_slist* headers,
               Transfer& transfer, const HttpOptions& options, long timeoutMilliseconds) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "tarsel/1.0");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // No signals inside the host's process (name resolution timeouts would use them).
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancelled transfer whose name libcurl is still resolving (through a
    // proxy's name, which it resolves itself) ends without waiting for that.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
    // Redirects are followed by TransportGet, which checks each hop.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (secure && options.verifyCertificate) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // A deployment with its own authority names it; else the system's bundle.
        const char* caFile = std::getenv("TARSEL_CA_FILE");
        if (caFile != nullptr && caFile[0] != '\0') curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    } else if (secure) {
        // The configuration servers' certificates are tolerated when their
        // authority is unknown, their usage or name is wrong or they have
        // expired. libcurl can only switch peer and host verification off as a
        // whole, so it does that, for HTTPS only.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Scheme, host and port of an absolute URL, as libcurl reads it.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

bool ReadOrigin(const std::string& url, Origin& origin) {
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    const auto part = [&](CURLUPart which, unsigned int flags, std::string& out) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || text == nullptr)
            return false;
        out = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, 0, origin.scheme) || !part(CURLUPART_HOST, 0, origin.host) ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port)) {
        return false;
    }
    for (char& c : origin.scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : origin.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

// Whether a hop from `from` to `to` may be followed: never from HTTPS to
// HTTP, and to another host only when certificates are verified.
bool MayFollow(const std::string& from, const std::string& to, bool verified) {
    Origin a;
    Origin b;
    if (!ReadOrigin(from, a) || !ReadOrigin(to, b)) return false;
    if (b.scheme != "http" && b.scheme != "https") return false;
    if (a.scheme == "https" && b.scheme != "https") return false;
    return verified || (a.host == b.host && a.port == b.port);
}

// Whether libcurl may send this URL through a proxy named in the environment;
// then the proxy, not this machine, resolves the URL's host.
bool ProxyMayApply(const std::string& scheme) {
    const char* https[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    const char* http[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && value[0] != '\0';
    };
    if (scheme == "https") return std::any_of(std::begin(https), std::end(https), named);
    return std::any_of(std::begin(http), std::end(http), named);
}

bool IsPlainName(const std::string& host) {
    if (host.empty() || host.front() == '[') return false;
    in_addr ipv4{};
    if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

enum class Resolution { kNotNeeded, kResolved, kFailed };

// Resolves the hop's host through the process's lookups (which a cancel or the
// deadline leaves at once) and hands the addresses to libcurl, so that it never
// starts a resolver thread of its own for it.
Resolution ResolveForCurl(const std::string& url, std::chrono::steady_clock::time_point deadline,
                          HttpCancel* cancel, CurlList& entries) {
    Origin origin;
    if (!ReadOrigin(url, origin) || !IsPlainName(origin.host) || ProxyMayApply(origin.scheme)) {
        return Resolution::kNotNeeded;
    }
    std::vector<std::string> addresses;
    if (LookUpHost(origin.host, deadline, cancel, addresses) != LookupOutcome::kResolved) {
        return Resolution::kFailed;
    }
    std::string entry = origin.host + ":" + origin.port + ":";
    for (size_t i = 0; i < addresses.size(); ++i) entry += (i == 0 ? "" : ",") + addresses[i];
    entries.reset(curl_slist_append(nullptr, entry.c_str()));
    return entries ? Resolution::kResolved : Resolution::kFailed;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Drives the transfer; a cancel wakes the wait and ends it at once.
bool Run(CURLM* multi, CURL* easy, HttpCancel* cancel) {
    MultiAttachment attachment(multi, easy);
    if (!attachment.IsAttached()) return false;
    ScopedCancelWake wake(cancel, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running > 0) {
        if (cancel != nullptr && cancel->IsCancelled()) return false;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
        if (running == 0) break;
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return false;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            return message->data.result == CURLE_OK;
        }
    }
    return false;
}

}  // namespace

void InitHttpTransport() {
    InitCurlOnce();
}

bool TransportGet(const UrlParts& parts, std::string& body, uint32_t& status,
                  const HttpOptions& options) {
    // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE alone, and a TLS write to a
    // peer that has closed can still raise it.
    ScopedSigpipeGuard guard;
    InitCurlOnce();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(options.totalTimeoutSeconds);
    const size_t bodyStart = body.size();
    constexpr int kMaxRedirects = 10;
    std::string url = UrlOf(parts);
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        CurlList resolved;
        if (ResolveForCurl(url, deadline, options.cancel, resolved) == Resolution::kFailed) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        CurlEasy easy(curl_easy_init());
        CurlMulti multi(curl_multi_init());
        if (!easy || !multi) return false;
        // An empty "Accept:" removes libcurl's default header: we send none of our own.
        CurlList headers(curl_slist_append(nullptr, "Accept:"));
        body.resize(bodyStart);  // a redirect's own body is not the answer
        Transfer transfer{&body, 0, options.maxBodyBytes, options.cancel};
        const bool secure = url.compare(0, 8, "https://") == 0;
        Configure(easy.get(), url, secure, headers.get(), transfer, options,
                  static_cast<long>(left));
        if (resolved) curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolved.get());

        const bool ok = Run(multi.get(), easy.get(), options.cancel);
        long code = 0;
        if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) {
            status = static_cast<uint32_t>(code);
        }
        char* next = nullptr;
        if (!ok || !IsRedirect(code) ||
            curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
            next == nullptr) {
            return ok;
        }
        const std::string target = next;
        if (!MayFollow(url, target, options.verifyCertificate)) return false;
        url = target;
    }
    return false;  // too many redirects
}

}  // namespace tarsel
