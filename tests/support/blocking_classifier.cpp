/*
 * Stands in for SceneClassifier with a stub whose Classify blocks while a test holds it. Hold sets
 * a shared flag under one mutex. Classify marks itself running, wakes WaitUntilRunning, then waits
 * until Release clears the flag. Hold must come before the call for the call to block.
 */
#include "support/blocking_classifier.h"

#include <condition_variable>
#include <mutex>

#include "classifier/scene_classifier.h"

namespace blocking_classifier {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_held = false;
bool g_running = false;

}  // namespace

void Hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held = true;
}

void WaitUntilRunning() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [] { return g_running; });
}

void Release() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_held = false;
    }
    g_changed.notify_all();
}

}  // namespace blocking_classifier

namespace tarsel {

// No session: nothing is loaded.
SceneClassifier::SceneClassifier(const ModelPath&) : m_env(nullptr) {}

void SceneClassifier::PreprocessInto(const FrameView&, std::vector<float>& input) {
    // The input is a zero-filled 3x256x256 buffer.
    input.assign(3 * 256 * 256, 0.0f);
}

ClassificationResult SceneClassifier::Classify(const std::vector<float>&, std::vector<float>*) {
    using namespace blocking_classifier;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_running = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return !g_held; });
    // Running is cleared, so a later WaitUntilRunning waits for a fresh call.
    g_running = false;
    return ClassificationResult();
}

}  // namespace tarsel
