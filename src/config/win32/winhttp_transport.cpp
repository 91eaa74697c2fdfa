// The HTTP transport on WinHTTP: one synchronous session and connection per
// call, with the system's default proxy. A production server's certificate is
// verified by WinHTTP itself; otherwise the configuration servers' certificate
// tolerance applies, and redirects are then followed here, on the same host
// only. A cancel from another thread closes the request handle, which ends
// the blocking call in flight; the whole call is bounded by re-setting the
// timeouts to what is left before every blocking step.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/http_transport.h"
#include "util/mutex.h"

namespace tarsel {

namespace {

struct HandleCloser {
    void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's own form of a URL piece: UTF-16 from the UTF-8 text; text that is
// not UTF-8 is widened byte by byte, as the piece's bytes stand.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int units =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units > 0) {
        std::wstring wide(static_cast<size_t>(units), L'\0');
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], units);
        return wide;
    }
    std::wstring wide;
    for (char byte : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return wide;
}

// The request handle, closed exactly once: by a cancel on another thread, or
// at the end of the call.
class RequestHandle {
public:
    explicit RequestHandle(HINTERNET handle) : m_handle(handle) {}
    ~RequestHandle() { Close(); }
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;

    // Null once closed: later calls with it fail at once.
    HINTERNET Get() {
        MutexLock lock(m_mutex);
        return m_handle;
    }
    void Close() {
        HINTERNET handle = nullptr;
        {
            MutexLock lock(m_mutex);
            handle = m_handle;
            m_handle = nullptr;
        }
        if (handle != nullptr) ::WinHttpCloseHandle(handle);
    }

private:
    Mutex m_mutex;
    HINTERNET m_handle GUARDED_BY(m_mutex);
};

bool Cancelled(const HttpOptions& options) {
    return options.cancel != nullptr && options.cancel->IsCancelled();
}

int Milliseconds(long seconds) {
    return seconds <= 0 ? 0 : seconds > 2000000 ? 2000000000 : static_cast<int>(seconds * 1000);
}

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

using Clock = std::chrono::steady_clock;

// The call's deadline, handed to WinHTTP as the timeouts of the next step.
class Deadline {
public:
    explicit Deadline(const HttpOptions& options)
        : m_options(options),
          m_end(Clock::now() + std::chrono::seconds(options.totalTimeoutSeconds)) {}
    bool Passed() const { return Left() <= 0; }
    // WinHTTP's own defaults, or what is left of the call when that is less.
    bool Apply(HINTERNET handle) const {
        const int left = Left();
        if (left <= 0) return false;
        const auto cap = [left](int value) { return value < left ? value : left; };
        const int connect = cap(Milliseconds(m_options.connectTimeoutSeconds));
        const int stall = cap(Milliseconds(m_options.stallSeconds));
        ::WinHttpSetTimeouts(handle, cap(60000), connect, stall, stall);
        return true;
    }

private:
    int Left() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return left <= 0 ? 0 : left > 2000000000 ? 2000000000 : static_cast<int>(left);
    }
    const HttpOptions& m_options;
    Clock::time_point m_end;
};

// The status, the body: steps that need the response headers to have arrived.
bool ReadResponse(RequestHandle& request, std::string& body, uint32_t& status,
                  const HttpOptions& options, const Deadline& deadline) {
    DWORD code = 0;
    DWORD size = sizeof(code);
    if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
                              WINHTTP_NO_HEADER_INDEX)) {
        status = code;
    }
    std::vector<char> buffer;
    size_t added = 0;
    for (;;) {
        // A body trickled a byte at a time never stalls: the deadline ends it.
        if (Cancelled(options) || !deadline.Apply(request.Get())) return false;
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.Get(), &available) || available == 0) {
            return !Cancelled(options) && !deadline.Passed();
        }
        // Far above any configuration answer: a larger body fails like a failed read.
        if (available > options.maxBodyBytes - added) return false;
        buffer.resize(available);
        DWORD read = 0;
        if (!::WinHttpReadData(request.Get(), buffer.data(), available, &read)) return false;
        if (read > options.maxBodyBytes - added) return false;
        body.append(buffer.data(), read);
        added += read;
    }
}

bool IsRedirect(uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location header of the response, or empty.
std::wstring Location(RequestHandle& request) {
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                          WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes == 0) return std::wstring();
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                               &text[0], &bytes, WINHTTP_NO_HEADER_INDEX)) {
        return std::wstring();
    }
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

bool SameHostName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

// The path on the same host that a tolerant call may follow, or empty: a
// redirect elsewhere is not followed without a verified certificate.
std::wstring SameHostPath(const std::wstring& location, const UrlParts& parts) {
    if (!location.empty() && location[0] == L'/') return location;
    URL_COMPONENTS url{};
    url.dwStructSize = sizeof url;
    url.dwSchemeLength = url.dwHostNameLength = url.dwUrlPathLength = url.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(location.c_str(), 0, 0, &url)) return std::wstring();
    const bool secure = url.nScheme == INTERNET_SCHEME_HTTPS;
    if (secure != parts.secure || url.nPort != parts.port ||
        !SameHostName(std::wstring(url.lpszHostName, url.dwHostNameLength), Wide(parts.host))) {
        return std::wstring();
    }
    std::wstring path(url.lpszUrlPath, url.dwUrlPathLength);
    path.append(url.lpszExtraInfo, url.dwExtraInfoLength);
    return path.empty() ? L"/" : path;
}

}  // namespace

void InitHttpTransport() {}

bool TransportGet(const UrlParts& parts, std::string& body, uint32_t& status,
                  const HttpOptions& options) {
    const Deadline deadline(options);
    Handle session(::WinHttpOpen(L"tarsel/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    const bool verify = parts.secure && options.verifyCertificate;
    if (verify) {
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
        if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                sizeof(protocols))) {
            protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // a system without TLS 1.3
            ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                               sizeof(protocols));
        }
    }
    if (!deadline.Apply(session.get())) return false;
    Handle connection(::WinHttpConnect(session.get(), Wide(parts.host).c_str(), parts.port, 0));
    if (!connection) return false;
    const size_t bodyStart = body.size();
    std::wstring path = Wide(parts.path);
    constexpr int kMaxRedirects = 10;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        RequestHandle request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   parts.secure ? WINHTTP_FLAG_SECURE : 0));
        if (request.Get() == nullptr) return false;
        if (parts.secure && !verify) {
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                          SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                          SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
            ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
        }
        if (!verify) {
            // Redirects without a verified certificate are checked here, hop by hop.
            DWORD feature = WINHTTP_DISABLE_REDIRECTS;
            ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature,
                               sizeof(feature));
        }
        // Lets the cancel close the request while this call may be blocked in it.
        ScopedCancelWake wake(options.cancel, [&request] { request.Close(); });
        if (Cancelled(options) || !deadline.Apply(request.Get())) return false;
        if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return false;
        }
        if (Cancelled(options) || !::WinHttpReceiveResponse(request.Get(), nullptr)) return false;
        body.resize(bodyStart);  // a redirect's own body is not the answer
        const bool ok = ReadResponse(request, body, status, options, deadline);
        if (!ok || verify || !IsRedirect(status)) return ok;
        const std::wstring location = Location(request);
        if (location.empty()) return ok;
        path = SameHostPath(location, parts);
        if (path.empty()) return false;
    }
    return false;  // too many redirects
    // The request, the connection and the session close in this order.
}

}  // namespace tarsel
