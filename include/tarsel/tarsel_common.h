/* What the C++ interface (tarsel.h) and the C API (tarsel_c.h) share: the
 * export macros, the history bound and the screenshot codes. C99 and C++. */
#ifndef TARSEL_TARSEL_COMMON_H
#define TARSEL_TARSEL_COMMON_H

/* The C headers, so that a freestanding caller needs nothing but the compiler's own. */
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TARSEL_CALL __cdecl
#if defined(TARSEL_BUILDING_LIBRARY)
#define TARSEL_EXPORT __declspec(dllexport)
#else
#define TARSEL_EXPORT __declspec(dllimport)
#endif
#else
#define TARSEL_CALL
#define TARSEL_EXPORT __attribute__((visibility("default")))
#endif

/* The largest history size a start accepts, in frames: the ring holds that
 * many base64 JPEGs. Sizes above it, like sizes below 1, are refused with an
 * ERROR line before anything starts. */
enum { TARSEL_MAX_HISTORY_SIZE = 1024 };

/* The codes a screenshot callback receives. */
enum {
    TARSEL_SCREENSHOT_OK = 0,
    TARSEL_SCREENSHOT_NOT_INITIALIZED = -1,  /* "Service not initialized" */
    TARSEL_SCREENSHOT_WINDOW_INVALID = -2,   /* "Window not valid" */
    TARSEL_SCREENSHOT_CAPTURE_FAILED = -3,   /* "Capture failed: empty frame" */
    TARSEL_SCREENSHOT_NOT_FOREGROUND = -4,   /* "Window not foreground" */
    TARSEL_SCREENSHOT_LOST_FOREGROUND = -5,  /* "Window lost foreground" (during the capture) */
    TARSEL_SCREENSHOT_CAPTURE_ERROR = -10,   /* the capture threw; message: its reason */
    TARSEL_SCREENSHOT_CAPTURE_UNKNOWN = -12, /* "Unknown exception in CaptureWindow" */
    TARSEL_SCREENSHOT_RESIZE_ERROR = -20,    /* the bound resize threw; message: its reason */
    TARSEL_SCREENSHOT_ENCODE_ERROR = -30     /* "JPEG encoding failed", or the encoder's reason */
};

#endif /* TARSEL_TARSEL_COMMON_H */
