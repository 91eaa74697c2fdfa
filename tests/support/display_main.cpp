// main() of the display tests: they fail, not skip, without an X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/desktop_session.h"
#include "support/display_environment.h"

namespace tarsel_test {

XvfbServer& DisplayServer() {
    static XvfbServer server;
    return server;
}

DesktopSession& Desktop() {
    static DesktopSession desktop;
    return desktop;
}

bool RestartDisplayServer() {
    // A run for the tests that need another screen names its size and depth,
    // and the desktop on it (TARSEL_TEST_DESKTOP: picom or weston).
    int width = 1280;
    int height = 800;
    int depth = 24;
    if (const char* screen = std::getenv("TARSEL_TEST_SCREEN")) {
        std::sscanf(screen, "%dx%dx%d", &width, &height, &depth);
    }
    XvfbServer& server = DisplayServer();
    Desktop().Stop();
    server.Stop();
    if (!server.Start(width, height, depth)) return false;
    setenv("DISPLAY", server.Display().c_str(), 1);
    const char* desktop = std::getenv("TARSEL_TEST_DESKTOP");
    if (desktop == nullptr || *desktop == '\0') return true;
    if (!Desktop().Start(desktop, server.Display(), width, height)) {
        std::fprintf(stderr, "cannot start %s: %s\n", desktop, Desktop().Error().c_str());
        return false;
    }
    setenv("DISPLAY", Desktop().Display().c_str(), 1);
    return true;
}

}  // namespace tarsel_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!tarsel_test::RestartDisplayServer()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n",
                     tarsel_test::DisplayServer().Error().c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    tarsel_test::Desktop().Stop();
    tarsel_test::DisplayServer().Stop();
    return result;
}
