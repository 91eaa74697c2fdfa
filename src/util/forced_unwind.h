// A host thread that ends inside one of our callbacks (pthread_exit, a
// cancellation, an interpreter ending its threads) unwinds through our frames
// with glibc's forced unwind, which a catch (...) also catches. Swallowing it
// aborts the process, so every catch (...) of ours that a host call may sit
// under lets it pass first:
//   } catch (...) {
//       RethrowIfThreadEnding();
//       ...
#ifndef TARSEL_UTIL_FORCED_UNWIND_H
#define TARSEL_UTIL_FORCED_UNWIND_H

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace tarsel {

// Call inside a catch (...) only. The forced unwind carries no C++ type (nor
// does another runtime's exception, which is not ours to stop either); every
// C++ exception has one. Catching the unwind by its own type would bind a
// reference to nothing.
inline void RethrowIfThreadEnding() {
#if defined(__GLIBCXX__) && !defined(_WIN32)
    if (abi::__cxa_current_exception_type() == nullptr) throw;
#endif
}

}  // namespace tarsel

#endif  // TARSEL_UTIL_FORCED_UNWIND_H
