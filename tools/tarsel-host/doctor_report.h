// The doctor's report: one line per check, each ok, a warning or a problem,
// and a summary. It goes to standard output; the library's own console lines,
// which it writes there too, go nowhere while the report lives.
#ifndef TARSEL_HOST_DOCTOR_REPORT_H
#define TARSEL_HOST_DOCTOR_REPORT_H

#include <cstdio>
#include <string>

namespace tarsel_host {

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void Line(const char* check, bool ok, const std::string& text);
    // Something that does not stop the monitor from working.
    void Warn(const char* check, const std::string& text);
    void Summary();
    int Problems() const { return m_problems; }

private:
    void Write(const char* check, const char* verdict, const std::string& text);

    FILE* m_out = stdout;
    int m_problems = 0;
    int m_warnings = 0;
};

}  // namespace tarsel_host

#endif  // TARSEL_HOST_DOCTOR_REPORT_H
