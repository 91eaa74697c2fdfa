// The demo's game: a window that plays scenes, repainted by a thread of its
// own. Ordinary scenes are blue with moving content; the boss scene is red,
// which the colour model classifies as class 1. An X window
// (synthetic_game_x11.cpp) or a Win32 window (synthetic_game_win32.cpp).
#ifndef TARSEL_HOST_SYNTHETIC_GAME_H
#define TARSEL_HOST_SYNTHETIC_GAME_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tarsel/tarsel.h"

namespace tarsel_host {

enum class Scene { kOrdinary, kBoss };

// The scene's colours as 0xRRGGBB, shared by both windows.
struct ScenePaint {
    uint32_t background, bar, square;
};
inline ScenePaint PaintOf(Scene scene) {
    return scene == Scene::kBoss ? ScenePaint{0xD01010, 0x801010, 0xFFB000}
                                 : ScenePaint{0x1030D0, 0x40A040, 0xE0E0E0};
}
inline constexpr char kGameTitle[] = "tarsel demo game";

class SyntheticGame {
public:
    SyntheticGame();
    ~SyntheticGame();
    SyntheticGame(const SyntheticGame&) = delete;
    SyntheticGame& operator=(const SyntheticGame&) = delete;

    // Opens the window in front (a private Xvfb has no window manager to put
    // it there) and starts painting.
    bool Open(int width, int height, std::string& error);
    void SetScene(Scene scene) { m_scene.store(scene); }
    Scene CurrentScene() const { return m_scene.load(); }
    HWND Handle() const;
    void Close();

private:
    struct Window;
    std::unique_ptr<Window> m_window;
    std::atomic<Scene> m_scene{Scene::kOrdinary};
};

}  // namespace tarsel_host

#endif  // TARSEL_HOST_SYNTHETIC_GAME_H
