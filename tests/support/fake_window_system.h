// A window system the tests script, linked in place of a platform backend:
// one window whose place in front can be taken away after a chosen number of
// foreground checks, and a screen that shows it in one colour.
#ifndef TARSEL_TESTS_FAKE_WINDOW_SYSTEM_H
#define TARSEL_TESTS_FAKE_WINDOW_SYSTEM_H

#include <cstdint>

#include "tarsel/tarsel.h"

namespace fake_window_system {

HWND Window();
// The window answers the next `count` foreground checks as being in front,
// and every later one as behind another window (a negative count: always).
void SetForegroundChecks(int count);
// Foreground checks made so far.
int ForegroundChecksMade();
// Client size and colour (0xRRGGBB) of the window.
void SetWindow(int32_t width, int32_t height, uint32_t rgb);
// Grabs of the screen made so far (a recycled one is not made again): each is
// one more copy of the window's pixels in shared memory on a real display.
int GrabsMade();
// How the next captures' copies fail, as a display server can make them.
enum class CopyFault { kNone, kCopyFails, kRowsShort };
void SetCopyFault(CopyFault fault);

}  // namespace fake_window_system

#endif  // TARSEL_TESTS_FAKE_WINDOW_SYSTEM_H
