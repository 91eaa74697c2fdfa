/* tarsel's C API: the same service as the C++ interface in tarsel.h, for
 * hosts that reach a library through a foreign-function layer (ctypes,
 * P/Invoke, Node-API) or are written in C. C99; every text is UTF-8.
 *
 * Threads. Every function runs on the calling thread. The lifecycle functions
 * (init, start, stop, shutdown, destroy) and the screenshot do not
 * synchronise with one another: call them from one thread at a time. Every
 * other function may be called from any thread at any time after creation.
 * Frame batches are delivered on the service's worker thread; log callbacks
 * arrive on whichever thread writes the line, the host's own included.
 *
 * Callbacks may call back in. A callback may call any function of this API on
 * the service that called it, the lifecycle functions and the destruction
 * included: no lock of the library is held around a callback. A stop asked
 * for from inside a frame callback ends once the pass in progress has
 * finished.
 *
 * Destruction. tarsel_service_destroy may be called from any thread and from
 * inside any callback of the service. While a function of the service runs on
 * any thread (the one whose callback asked, or another), or inside a callback
 * on the worker, that function or worker pass runs to its end first, and the
 * service is freed then; no frame callback starts once the destruction has
 * been asked for. The pointer is invalid as soon as the call returns: a host
 * must not start a new call on it, from any thread.
 * tarsel_service_wait_destroyed says when deferred destructions have finished.
 *
 * A host thread may end inside a callback (pthread_exit, a cancellation): it
 * unwinds through the library, which lets it pass, except inside the log
 * lines that a destruction itself writes.
 *
 * Failures. Nothing unwinds out of a function of this API. A call that
 * fails or is refused returns the function's failure value (0, -1, a null
 * text, the empty JSON array, or the screenshot callback with a negative
 * code) and writes one line to the log callback naming the operation and the
 * reason: a WARN line when the call only came at the wrong moment (a
 * screenshot of a window not in front, a start while running, a second bind,
 * a start or stop from the worker), an ERROR line otherwise. A null service
 * is accepted and answered with the failure value alone, without a line (the
 * log callback, which is the process's, is set all the same).
 *
 * Frames. Every batch, and the text of the pending frames, lists frames
 * oldest first, in the order they were kept. A forward batch holds the frames
 * kept just before the switch into the boss scene, the switching frame last.
 * The history holds 1 to TARSEL_MAX_HISTORY_SIZE frames.
 *
 * Text. Strings passed in are copied during the call (null counts as empty).
 * Strings and frames passed to callbacks are valid only during the callback.
 * A text a function returns belongs to the caller, outlives the service and
 * is released with tarsel_free_text.
 *
 * Windows. A window is a uint64_t: the X11 window id on Linux, the HWND's
 * value on Windows. */
#ifndef TARSEL_TARSEL_C_H
#define TARSEL_TARSEL_C_H

#include "tarsel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this API the header describes. A binding compares it with
 * tarsel_api_version() and refuses a library whose number it does not know. */
#define TARSEL_API_VERSION 1

typedef struct tarsel_service tarsel_service;

/* One kept frame. */
typedef struct tarsel_frame {
    int32_t class_id;     /* the class the model gave the frame */
    int64_t timestamp;    /* milliseconds since 1970-01-01 UTC, taken when it was kept */
    const char* base64;   /* the JPEG as base64, null-terminated */
    size_t base64_length; /* its length, without the terminator */
} tarsel_frame;

/* Log levels: 0 DEBUG, 1 INFO, 2 WARN, 3 ERROR. DEBUG lines (each capture's
 * steps, each pass's class and score) are delivered only when the process's
 * environment had TARSEL_LOG_LEVEL=debug as the library wrote its first
 * line; INFO and above always. */
typedef void (*tarsel_log_callback)(int32_t level, const char* message, void* user);

/* A frame batch: class_id is the class of the frame that caused it; frames
 * holds count frames, oldest first. Called on the worker thread. */
typedef void (*tarsel_frames_callback)(int32_t class_id, const tarsel_frame* frames, size_t count,
                                       void* user);

/* One screenshot: on success base64 holds the JPEG, width and height are the
 * captured client size (before any resizing), code is TARSEL_SCREENSHOT_OK
 * and message null. On failure base64 is null, width and height are 0, code
 * is negative and message says why. */
typedef void (*tarsel_screenshot_callback)(const char* base64, int32_t width, int32_t height,
                                           int32_t code, const char* message, void* user);

/* TARSEL_API_VERSION of the library's own header. Any thread. */
TARSEL_EXPORT uint32_t TARSEL_CALL tarsel_api_version(void);

/* Releases a text this API returned; null is accepted. Any thread. */
TARSEL_EXPORT void TARSEL_CALL tarsel_free_text(char* text);

/* A new service, or null when it could not be made. Any thread. */
TARSEL_EXPORT tarsel_service* TARSEL_CALL tarsel_service_create(void);
/* Destroys a service; null is accepted. See Destruction above. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_destroy(tarsel_service* service);

/* Waits until every destruction the process has asked for has finished: the
 * state freed and its last log line written, including those deferred until
 * a callback or another thread's function returned. timeout_ms bounds the
 * wait (negative: no bound). 1 when none is pending, 0 when the time ran out.
 * For a binding's exit hook, before its runtime stops answering callbacks.
 * Any thread; from inside a callback it does not wait (the destruction may be
 * the one that callback holds up) and only says whether one is pending. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_wait_destroyed(int32_t timeout_ms);

/* Binds the game window. 1 when bound now or already bound (the first window
 * stays), 0 for window 0. Lifecycle. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_init(tarsel_service* service, uint64_t window);
/* Stops monitoring and releases the window binding. Safe in any state.
 * Lifecycle. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_shutdown(tarsel_service* service);

/* Takes one screenshot now, on the calling thread, bounded to max_size on its
 * longer side (0 or below: full size), and calls callback exactly once before
 * returning. A null callback is refused with a log line. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_capture_screen(tarsel_service* service,
                                                             int32_t max_size,
                                                             tarsel_screenshot_callback callback,
                                                             void* user);

/* Loads the model and starts the worker thread, which captures every
 * interval seconds while the window is in front; the tuning values are
 * fetched from the configuration server meanwhile. 1 when started; 0 when
 * not bound, already running, the history size is outside 1 to
 * TARSEL_MAX_HISTORY_SIZE or the model cannot be loaded. Lifecycle. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_start_scene_monitor(
    tarsel_service* service, const char* model_path, int32_t interval, int32_t history_size,
    int32_t forward_windows, int32_t backward_windows);
/* Stops the worker thread and waits for it. Lifecycle. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_stop_scene_monitor(tarsel_service* service);
/* 1 while the worker runs, else 0. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_scene_monitor_running(tarsel_service* service);

/* Speech events of the user. A null text counts as empty. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_user_start_speaking(tarsel_service* service);
TARSEL_EXPORT void TARSEL_CALL tarsel_service_user_stop_speaking(tarsel_service* service,
                                                                 const char* text);

/* The frames collected around the last speech, as a compact JSON array of
 * {"base64","classId","timestamp"} objects followed by one line feed. The
 * text is the caller's (tarsel_free_text); its length without the terminator
 * goes to *length when length is not null. Null only when no memory was
 * left for it. */
TARSEL_EXPORT char* TARSEL_CALL tarsel_service_get_pending_frames(tarsel_service* service,
                                                                  size_t* length);

/* Registers the frame-batch callback; null switches delivery off. Waits for a
 * delivery in progress on the worker to end, so once it returns the old
 * function is not called again; the frame callback itself may call it. A
 * frame callback must therefore not wait on a thread that is inside this
 * function. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_frame_callback(tarsel_service* service,
                                                                 tarsel_frames_callback callback,
                                                                 void* user);

/* Puts the boss sending state back to IDLE (0). */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_reset_boss_state(tarsel_service* service);
/* 0 IDLE, 1 SENDING, 2 WAITING_RESPONSE. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_get_boss_state(tarsel_service* service);

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_capture_interval(tarsel_service* service,
                                                                   int32_t seconds);
TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_forward_windows(tarsel_service* service,
                                                                  int32_t count);
TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_backward_windows(tarsel_service* service,
                                                                   int32_t count);

/* Class of the latest kept frame; -1 until the first one. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_get_current_class_id(tarsel_service* service);
/* Number of history slots: the history size while monitoring runs, else 0. */
TARSEL_EXPORT uint64_t TARSEL_CALL tarsel_service_get_frame_count(tarsel_service* service);
/* 1 or 0. */
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_window_valid(tarsel_service* service);
TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_window_foreground(tarsel_service* service);

/* Registers the log callback. It is the process's: shared by every service,
 * as in the C++ interface, so service may be null here. A null callback
 * switches it off. Waits for calls of the old callback in progress on other
 * threads to end, so once it returns the old callback is neither running nor
 * called again and its user data may be freed. Called from inside a callback
 * of the library it does not wait (those calls may be waiting for it). A log
 * callback must therefore not wait on a thread that is inside this function. */
TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_log_callback(tarsel_service* service,
                                                               tarsel_log_callback callback,
                                                               void* user);

#ifdef __cplusplus
}
#endif

#endif /* TARSEL_TARSEL_C_H */
