#include "command_support.h"

#include <cstdio>
#include <fstream>

#include "host_platform.h"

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

}  // namespace tarsel_host
