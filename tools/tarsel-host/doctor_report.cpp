/*
 * Writes the doctor's report to a duplicate of standard output while the process's own standard
 * output descriptor points at the null device, so only lines written through the report reach the
 * real output. Line and Warn count problems and warnings, Summary turns the counts into the last
 * line, and each write is flushed at once.
 */
#include "doctor_report.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarsel_host {

namespace {

#if defined(_WIN32)
constexpr char kNowhere[] = "NUL";
#else
constexpr char kNowhere[] = "/dev/null";
#endif

}  // namespace

Report::Report() {
    // Flushing first sends text already buffered to the real output before descriptor 1 is
    // redirected; if the duplicate or the null device cannot be opened, the report writes to
    // stdout and nothing is silenced.
    std::fflush(stdout);
    const int out = fileno(stdout);
    m_out = fdopen(dup(out), "w");
    const int nowhere = open(kNowhere, O_WRONLY);
    if (m_out == nullptr || nowhere < 0) {
        m_out = stdout;
    } else {
        dup2(nowhere, out);
    }
    if (nowhere >= 0) close(nowhere);
}

Report::~Report() {
    if (m_out != stdout) std::fclose(m_out);
}

void Report::Line(const char* check, bool ok, const std::string& text) {
    Write(check, ok ? "ok     " : "PROBLEM", text);
    if (!ok) ++m_problems;
}

void Report::Warn(const char* check, const std::string& text) {
    Write(check, "WARN   ", text);
    ++m_warnings;
}

void Report::Summary() {
    const std::string warnings =
        m_warnings == 0 ? "" : " (" + std::to_string(m_warnings) + " warning(s))";
    std::fprintf(m_out, "%s%s\n",
                 m_problems == 0 ? "everything the library needs works here"
                                 : (std::to_string(m_problems) + " problem(s) found").c_str(),
                 warnings.c_str());
    std::fflush(m_out);
}

void Report::Write(const char* check, const char* verdict, const std::string& text) {
    std::fprintf(m_out, "%-14s %s  %s\n", check, verdict, text.c_str());
    std::fflush(m_out);
}

}  // namespace tarsel_host
