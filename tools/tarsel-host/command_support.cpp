/*
 * Shared plumbing for the tarsel-host subcommands. Fail and Say write one prefixed line to stderr
 * or stdout. ParseCommandLine turns args into Options and decides whether the command goes on, so
 * a command must call it before reading any option. DefaultModel prefers the colour model beside
 * the installed program and otherwise falls back to the build's path when one was compiled in.
 */
#include "command_support.h"

#include <cstdio>
#include <fstream>

#include "host_platform.h"
#include "utf8_path.h"

namespace tarsel_host {

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarsel-host: %s\n", message.c_str());
    return 1;
}

int ParseCommandLine(const CommandLine& line, const std::vector<std::string>& args,
                     Options& options) {
    const std::string tryHelp = std::string(" (try tarsel-host ") + line.command + " --help)";
    std::set<std::string> switches = line.switches;
    switches.insert({"--help", "-h"});
    std::string error;
    if (!options.Parse(args, line.withValue, switches, error)) return Fail(error + tryHelp);
    if (options.Has("--help") || options.Has("-h")) {
        std::fputs(line.help, stdout);
        return 0;
    }
    for (const std::string& name : line.required) {
        if (!options.Get(name).empty()) continue;
        std::string needs;
        for (size_t i = 0; i < line.required.size(); ++i) {
            // Builds a list such as "--model and --frames" or "--a, --b and --c"; every required
            // name is listed, even when only one of them is missing.
            if (i > 0) needs += i + 1 == line.required.size() ? " and " : ", ";
            needs += line.required[i];
        }
        return Fail(std::string(line.command) + " needs " + needs + tryHelp);
    }
    return -1;
}

bool FileReadable(const std::string& path) {
    return std::ifstream(tarsel_tools::PathOf(path)).good();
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
