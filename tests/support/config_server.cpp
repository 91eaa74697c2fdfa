/*
 * Runs the substitute configuration server, a Python tool, as a child process with its files in a
 * private temporary directory. Start reads the tool's ready line to learn its HTTPS, HTTP and
 * proxy ports. Tests set the reply by rewriting answer.json and read what the tool saw from the
 * JSON lines in requests.log. ConfigServerSuite shares one server across a suite and points
 * TARSEL_CA_FILE at the tool's authority.
 */
#include "support/config_server.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef TARSEL_CONFIG_SERVER_TOOL
#error "TARSEL_CONFIG_SERVER_TOOL must name the substitute server tool"
#endif
#if !defined(TARSEL_CONFIG_HOST_PRODUCTION) || !defined(TARSEL_CONFIG_HOST_TEST) || \
    !defined(TARSEL_CONFIG_HOST_QA)
#error "the configuration server host names must be given"
#endif
#ifndef TARSEL_PYTHON
#define TARSEL_PYTHON "/usr/bin/python3"
#endif

namespace tarsel_test {

ConfigServer::ConfigServer() {
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern becomes the
    // directory's name.
    std::string pattern = ::testing::TempDir() + "tarsel-config-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) m_dir = pattern;
}

ConfigServer::~ConfigServer() {
    // The tool is stopped first so that it no longer writes the files being removed. rmdir only
    // succeeds once the directory is empty.
    m_process.Stop();
    std::remove((m_dir + "/answer.json").c_str());
    std::remove((m_dir + "/answer.json.tmp").c_str());
    std::remove((m_dir + "/requests.log").c_str());
    std::remove(CaFile().c_str());
    rmdir(m_dir.c_str());
}

bool ConfigServer::Start() {
    std::string ready;
    // Its valid certificate names the configuration servers this build asks.
    if (!m_process.Start({TARSEL_PYTHON, TARSEL_CONFIG_SERVER_TOOL, "--answer",
                          m_dir + "/answer.json", "--log", m_dir + "/requests.log", "--lifetime",
                          "600", "--ca-out", CaFile(), "--name", TARSEL_CONFIG_HOST_PRODUCTION,
                          "--name", TARSEL_CONFIG_HOST_TEST, "--name", TARSEL_CONFIG_HOST_QA},
                         30, ready, m_error)) {
        return false;
    }
    // sscanf returns how many fields it converted. Anything but all three ports is treated as a
    // failed start, and the line is kept in the error.
    if (std::sscanf(ready.c_str(), "READY https=%d http=%d proxy=%d", &m_https, &m_http,
                    &m_proxy) != 3) {
        m_error = "unexpected ready line: " + ready;
        return false;
    }
    return true;
}

void ConfigServer::WriteAnswer(const std::string& json) {
    // Written whole, then renamed: the server never reads half an answer.
    const std::string path = m_dir + "/answer.json";
    {
        std::ofstream out(path + ".tmp");
        out << json;
    }
    // rename replaces any earlier answer in one step.
    std::rename((path + ".tmp").c_str(), path.c_str());
}

void ConfigServer::Answer(int status, const std::string& body, double delaySeconds) {
    Json::Value answer(Json::objectValue);
    answer["status"] = status;
    answer["body"] = body;
    answer["delay"] = delaySeconds;
    WriteAnswer(Json::FastWriter().write(answer));
}

// Only the size of the body is sent to the tool, not a body.
void ConfigServer::AnswerWithBodySize(int status, size_t bodySize) {
    Json::Value answer(Json::objectValue);
    answer["status"] = status;
    answer["body_size"] = static_cast<Json::UInt64>(bodySize);
    WriteAnswer(Json::FastWriter().write(answer));
}

std::string ConfigServer::HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_https) + path;
}

std::string ConfigServer::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_http) + path;
}

std::string ConfigServer::ProxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_proxy);
}

// Lines that do not parse as a JSON object are skipped, such as one still being written. Missing
// fields read as empty strings. Each header is a two-element name and value array.
std::vector<SeenRequest> ConfigServer::Requests() const {
    std::vector<SeenRequest> requests;
    std::ifstream in(m_dir + "/requests.log");
    Json::Reader reader;
    for (std::string line; std::getline(in, line);) {
        Json::Value event;
        if (!reader.parse(line, event) || !event.isObject()) continue;
        SeenRequest request;
        request.listener = event["listener"].asString();
        request.method = event["method"].asString();
        request.path = event["path"].asString();
        request.version = event["version"].asString();
        request.connect = event["connect"].asString();
        for (const Json::Value& header : event["headers"]) {
            request.headers.emplace_back(header[0].asString(), header[1].asString());
        }
        requests.push_back(request);
    }
    return requests;
}

std::unique_ptr<ConfigServer> ConfigServerSuite::s_server;

// When the tool cannot start, the failure is reported once and the server is dropped, so each
// test's SetUp assertion then fails.
void ConfigServerSuite::SetUpTestSuite() {
    s_server = std::make_unique<ConfigServer>();
    if (!s_server->Start()) {
        ADD_FAILURE() << s_server->Error();
        s_server.reset();
        return;
    }
    // The production server's certificate is verified: trust the substitute's authority.
    setenv("TARSEL_CA_FILE", s_server->CaFile().c_str(), 1);
}

}  // namespace tarsel_test
