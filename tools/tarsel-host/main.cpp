// tarsel-host: a command-line host for libtarsel.so and tarsel.dll.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "host_platform.h"
#include "model_tools.h"

namespace {

// Usage text; which doctor entry it carries, Windows or the other one, is chosen at compile time.
const char kUsage[] =
    "usage: tarsel-host COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  demo        watch a built-in synthetic game on a private X server and show\n"
    "              what the library delivers (boss sequences, speech frames, a\n"
    "              screenshot, a fetched configuration)\n"
    "  watch       monitor a window of your own display with your model\n"
    "  screenshot  take one screenshot of a window\n"
#if defined(_WIN32)
    "  doctor      check what works on this desktop: DPI, the capture method,\n"
    "              foreground detection, ONNX Runtime, a test capture, the\n"
    "              model, the configuration server\n"
#else
    "  doctor      check what works on this display: extensions, pixel format,\n"
    "              foreground detection, a test capture, the model, the\n"
    "              configuration server\n"
#endif
    "\n"
    "for the people who make the scene model:\n"
    "  record      save a game window's frames as the library keeps them, with\n"
    "              the picture the model receives and the model's class\n"
    "  classify    run a model on pictures with the library's own preprocessing;\n"
    "              with labels, the confusion matrix, precision and recall\n"
    "  replay      run a recorded session through the library's scene monitor\n"
    "              and show every delivery a host would have received\n"
    "\n"
    "tarsel-host COMMAND --help shows the options of each.\n";

}  // namespace

// Dispatches on the first argument and passes the rest to the matching Run function, whose return
// value becomes the exit code. With no arguments, usage goes to stderr with exit 2; an explicit
// help request prints it to stdout with exit 0.
int main(int argc, char** argv) {
    std::vector<std::string> args = tarsel_host::CommandArguments(argc, argv);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    // The command name is removed so each Run function sees only its own options.
    args.erase(args.begin());
    // Any std::exception that a command lets escape becomes a one-line message and exit status 1.
    try {
        if (command == "demo") return tarsel_host::RunDemo(args);
        if (command == "watch") return tarsel_host::RunWatch(args);
        if (command == "screenshot") return tarsel_host::RunScreenshot(args);
        if (command == "doctor") return tarsel_host::RunDoctor(args);
        if (command == "record") return tarsel_host::RunRecord(args);
        if (command == "classify") return tarsel_host::RunClassify(args);
        if (command == "replay") return tarsel_host::RunReplay(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarsel-host: %s\n", e.what());
        return 1;
    }
    // Reached only when no command name matched, and exits with 2, the same status as a usage
    // error.
    std::fprintf(stderr, "tarsel-host: unknown command \"%s\" (try --help)\n", command.c_str());
    return 2;
}
