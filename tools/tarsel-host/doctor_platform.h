// What the doctor checks of its platform, one backend per platform
// (doctor_x11.cpp, doctor_win32.cpp).
#ifndef TARSEL_HOST_DOCTOR_PLATFORM_H
#define TARSEL_HOST_DOCTOR_PLATFORM_H

#include <string>

#include "doctor_report.h"
#include "tarsel/tarsel.h"

namespace tarsel_host {

// The display or desktop, how the library captures from it and what it
// reads there, how it tells the window in front, and what the library needs
// beside it. False when nothing further can be checked (no display).
bool CheckPlatform(Report& report, const std::string& libraryPath);
// The window a start is bound to when none is named: the whole screen's.
HWND WholeScreen();
// Why the host name does not resolve; empty when it does.
std::string ResolveError(const std::string& host);
// What a capture that comes back all black means here, and what to do.
std::string BlackCaptureAdvice();
// The help text's platform words.
extern const char kDoctorHelp[];

}  // namespace tarsel_host

#endif  // TARSEL_HOST_DOCTOR_PLATFORM_H
