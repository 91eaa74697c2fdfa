/* What the C API test needs of the platform it runs on: a real game window
 * in front, painted one colour at a time, the colour model, and a way to
 * say what failed. Each platform's file starts what it needs itself. */
#ifndef TARSEL_TESTS_C_API_PLATFORM_H
#define TARSEL_TESTS_C_API_PLATFORM_H

#include <stdint.h>

/* 0 when the window is up, in front and painted blue. */
int platform_open(void);
void platform_close(void);
uint64_t platform_window(void);
int32_t platform_window_width(void);
int32_t platform_window_height(void);
/* Fills the window with 0xRRGGBB and waits until the display has it. */
void platform_paint(uint32_t rgb);
/* Waits, keeping the window alive. */
void platform_wait_ms(int32_t ms);
/* Writes text to standard output; any thread. */
void platform_say(const char* text);
const char* platform_model_path(void);
/* 1 when a substitute configuration server answers the library's fetch with
 * forward_windows 3 and backward_windows 2. */
int platform_config_served(void);

#endif /* TARSEL_TESTS_C_API_PLATFORM_H */
