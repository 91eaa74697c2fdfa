#include "command_support.h"

#include <cstdio>
#include <fstream>

#include "library.h"
#include "x_windows.h"

namespace tarsel_host {

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarsel-host: %s\n", message.c_str());
    return 1;
}

bool FileReadable(const std::string& path) {
    return std::ifstream(path).good();
}

std::string DefaultModel() {
    const std::string installed = ExecutableDir() + "/../share/tarsel/colour.onnx";
    if (FileReadable(installed)) return installed;
#ifdef TARSEL_HOST_BUILD_MODEL
    return TARSEL_HOST_BUILD_MODEL;
#else
    return installed;
#endif
}

void Say(const std::string& text) {
    std::printf("tarsel-host: %s\n", text.c_str());
    std::fflush(stdout);
}

bool FindTarget(const std::string& idOrName, xcb_window_t& window, std::string& error) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        error = "no display: set DISPLAY";
        return false;
    }
    XConnection x;
    if (!x.Ok()) {
        error = std::string("cannot connect to the display ") + std::getenv("DISPLAY");
        return false;
    }
    return FindWindow(x, idOrName, window, error);
}

}  // namespace tarsel_host
