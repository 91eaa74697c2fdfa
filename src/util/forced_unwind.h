// A host thread that ends inside one of our callbacks (pthread_exit, a
// cancellation, an interpreter ending its threads) unwinds through our frames
// with glibc's forced-unwind exception. Swallowing it aborts the process, so
// every catch of ours that a host call may sit under lets it pass first:
//   } catch (const ForcedUnwind&) { throw; } catch (...) { ... }
#ifndef TARSEL_UTIL_FORCED_UNWIND_H
#define TARSEL_UTIL_FORCED_UNWIND_H

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace tarsel {

#if defined(__GLIBCXX__) && !defined(_WIN32)
using ForcedUnwind = abi::__forced_unwind;
#else
// Threads end without unwinding here: nothing is ever thrown of this type.
struct ForcedUnwind {};
#endif

}  // namespace tarsel

#endif  // TARSEL_UTIL_FORCED_UNWIND_H
