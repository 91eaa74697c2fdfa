// Clang's thread-safety attributes: the lock rules that the Clang build
// (-Wthread-safety) checks. Other compilers see nothing.
#ifndef TARSEL_UTIL_THREAD_ANNOTATIONS_H
#define TARSEL_UTIL_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define TARSEL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TARSEL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TARSEL_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TARSEL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TARSEL_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) TARSEL_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) TARSEL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TARSEL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TARSEL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TARSEL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TARSEL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TARSEL_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // TARSEL_UTIL_THREAD_ANNOTATIONS_H
