// Linked into every test program that links the library's objects: the
// library's console lines go nowhere, so a test's output is gtest's own plus
// what a failing check prints. Tests of the console switch it on themselves.
#include "log/logger.h"

namespace {

const bool kQuiet = [] {
    tarsel::Logger::GetInstance().SetConsoleOutput(false);
    return true;
}();

}  // namespace
