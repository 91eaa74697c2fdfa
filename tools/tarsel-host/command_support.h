// What the subcommands of tarsel-host share: their options, their one-line
// messages, the default model and window handles.
#ifndef TARSEL_HOST_COMMAND_SUPPORT_H
#define TARSEL_HOST_COMMAND_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarsel/tarsel.h"

namespace tarsel_host {

// --name VALUE options and --flag switches; anything else is an error.
struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool Parse(const std::vector<std::string>& args, const std::set<std::string>& withValue,
               const std::set<std::string>& switches, std::string& error) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (withValue.count(args[i]) != 0) {
                if (i + 1 >= args.size()) {
                    error = args[i] + " needs a value";
                    return false;
                }
                values[args[i]] = args[i + 1];
                ++i;
            } else if (switches.count(args[i]) != 0) {
                flags.insert(args[i]);
            } else {
                error = "unknown option " + args[i];
                return false;
            }
        }
        return true;
    }
    std::string Get(const std::string& name, const std::string& fallback = "") const {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    int Int(const std::string& name, int fallback) const {
        const auto it = values.find(name);
        return it == values.end() ? fallback : std::atoi(it->second.c_str());
    }
    bool Has(const std::string& name) const { return flags.count(name) != 0; }
};

// A command's line: the options it takes (--help and -h always), those it
// cannot go without, and its help text.
struct CommandLine {
    const char* command;
    std::set<std::string> withValue;
    std::set<std::string> switches;
    std::vector<std::string> required;
    const char* help;
};
// Parses args into options. -1 when the command goes on; otherwise its exit
// status: 0 once the help is written, 1 once the line that says what is wrong
// (ending "(try tarsel-host COMMAND --help)") is.
int ParseCommandLine(const CommandLine& line, const std::vector<std::string>& args,
                     Options& options);

// An error line on stderr; returns the failing exit status.
int Fail(const std::string& message);
// A line on stdout.
void Say(const std::string& text);
bool FileReadable(const std::string& path);
// The project's colour model: beside an installed program, else in the build.
std::string DefaultModel();

}  // namespace tarsel_host

#endif  // TARSEL_HOST_COMMAND_SUPPORT_H
