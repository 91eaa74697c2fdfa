/* A stand-in game for the binding tests: an override-redirect window with the
 * input focus on $DISPLAY, filled with one colour. It prints its window id
 * (decimal) and then obeys one command a line on standard input:
 *   paint RRGGBB   fill the window with that colour
 *   focus          take the input focus
 *   quit           (or end of input) close the window and exit
 * and answers each with "ok" once the X server has it. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static void sync_display(xcb_connection_t* connection) {
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
}

int main(void) {
    char line[64];
    uint32_t values[2] = {0x2040C0, 1};
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    xcb_screen_t* screen;
    xcb_window_t window;
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "game-window: no X display\n");
        return 1;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 40, 30, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync_display(connection);
    printf("%u\n", (unsigned)window);
    fflush(stdout);
    while (fgets(line, sizeof line, stdin) != NULL && strncmp(line, "quit", 4) != 0) {
        if (strncmp(line, "paint ", 6) == 0) {
            /* A 24-bit TrueColor screen: the pixel value is the colour. */
            uint32_t rgb = (uint32_t)strtoul(line + 6, NULL, 16);
            xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &rgb);
            xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
        } else if (strncmp(line, "focus", 5) == 0) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        }
        sync_display(connection);
        printf("ok\n");
        fflush(stdout);
    }
    xcb_destroy_window(connection, window);
    sync_display(connection);
    xcb_disconnect(connection);
    return 0;
}
