// The commands for the people who make the scene model: they run the
// library's own capture, classifier and scene history, linked in from its
// objects, where the host commands load the library as a host does.
#ifndef TARSEL_MODEL_TOOLS_MODEL_TOOLS_H
#define TARSEL_MODEL_TOOLS_MODEL_TOOLS_H

#include <string>
#include <vector>

namespace tarsel_host {

// Each returns the process's exit status; errors are one line on stderr.
int RunRecord(const std::vector<std::string>& args);
int RunClassify(const std::vector<std::string>& args);
int RunReplay(const std::vector<std::string>& args);

}  // namespace tarsel_host

#endif  // TARSEL_MODEL_TOOLS_MODEL_TOOLS_H
