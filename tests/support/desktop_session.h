// A desktop on top of the test's Xvfb, for the capture tests of the desktops
// people run: picom as a compositing manager on the same display, or weston
// (x11 backend, pixman) with Xwayland, whose X display the tests then use.
#ifndef TARSEL_TESTS_DESKTOP_SESSION_H
#define TARSEL_TESTS_DESKTOP_SESSION_H

#include <string>

#include "child_process.h"

namespace tarsel_test {

class DesktopSession {
public:
    ~DesktopSession() { Stop(); }
    // kind is "picom" or "weston"; xDisplay the Xvfb it runs on. False, with
    // the reason in Error(), when it does not come up.
    bool Start(const std::string& kind, const std::string& xDisplay, int width, int height);
    void Stop();

    // The X display the tests' windows and the library use.
    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

private:
    tarsel_tools::ChildProcess m_process;
    std::string m_runtimeDir;
    std::string m_display;
    std::string m_error;
};

}  // namespace tarsel_test

#endif  // TARSEL_TESTS_DESKTOP_SESSION_H
