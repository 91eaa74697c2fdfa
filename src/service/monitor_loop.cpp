// The worker: one pass every interval while the bound window is in front.
#include <chrono>

#include "capture/frame_ops.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "log/texts.h"
#include "service/tarsel_service.h"
#include "util/wall_clock.h"

namespace tarsel {

namespace {

using Clock = std::chrono::steady_clock;

// A pass that captured nothing waits at least this long, so a background game
// window never costs a whole core at an interval of 0 or below.
constexpr std::chrono::milliseconds kIdleFloor{100};
constexpr int32_t kStoredBound = 1920;

}  // namespace

void TarselService::WorkerMain() {
    m_workerId.store(std::this_thread::get_id());
    // Nothing may leave a thread of ours: it would end the host's process.
    try {
        MonitorLoop();
    } catch (...) {
        m_running.store(false);
    }
    m_passFrame = CapturedFrame();
    m_passInput = std::vector<float>();
    m_passBounded = CapturedFrame();
    try {
        if (m_stopFromWorker) {
            // Stopped from inside a host callback: the stop's second half is ours.
            m_stopFromWorker = false;
            ReleaseMonitorState();
            Log(INFO, texts::kMonitorStopped);
        }
    } catch (...) {
    }
    m_workerId.store(std::thread::id());
    if (m_workerDestroy != nullptr) {
        // Destroyed from inside a callback: nothing may touch the object after this.
        Destroyer destroy = m_workerDestroy;
        m_monitorThread.detach();
        destroy(this);
    }
}

void TarselService::MonitorLoop() {
    while (m_running.load()) {
        const Clock::time_point start = Clock::now();
        PassEnd end;
        try {
            end = RunPass();
        } catch (...) {
            // Not a std::exception (RunPass catches those): nothing of ours
            // throws one, but a host callback might, and the host's process
            // must survive it.
            Log(ERROR, texts::kPassExceptionUnknown);
            end = PassEnd::kDone;
        }
        try {
            Pace(end, start);
        } catch (...) {
            // A failed wait: go on without it rather than end the thread.
        }
    }
}

TarselService::PassEnd TarselService::RunPass() {
    // The pass keeps the capturer it started with, whatever a host callback
    // does to the service's own pointer meanwhile.
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    if (!capturer || !capturer->IsWindowForeground()) {
        Log(DEBUG, texts::kNotForegroundSkip);
        return PassEnd::kSkipped;
    }
    try {
        return ProcessFrame(*capturer);
    } catch (const std::exception& e) {
        Log(ERROR, texts::PassException(e.what()));
        return PassEnd::kDone;
    }
}

TarselService::PassEnd TarselService::ProcessFrame(ScreenCapturer& capturer) {
    // Read where the display server wrote it when it can be: no copy of a
    // frame that may be 33 MB at 4K. Held for the pass only, so a screenshot
    // between passes takes the same grab.
    HeldFrame held;
    if (!capturer.CaptureWindowHeld(held, m_passFrame)) {
        Log(ERROR, texts::kCaptureFailed);
        return PassEnd::kCaptureFailed;
    }
    // Both readings of the frame one after the other, while it is in the
    // cache, and the grab back before the model runs, for a screenshot
    // waiting on it.
    const FrameView frame = held.View();
    m_classifier->PreprocessInto(frame, m_passInput);
    std::string base64 = EncodeBoundedJpegBase64(frame, kStoredBound, m_passBounded);
    held.Release();
    const ClassificationResult result = m_classifier->Classify(m_passInput);

    if (!capturer.IsWindowForeground()) {
        Log(DEBUG, texts::kLostForegroundDrop);
        return PassEnd::kDropped;
    }
    stPicData record;
    record.base64 = std::move(base64);
    record.classId = static_cast<uint32_t>(result.classId);
    record.timestamp = NowMillisSinceEpoch();
    LogComposed(DEBUG, [&] { return texts::Classified(result.classId, result.confidence); });
    m_history.Keep(record);
    return PassEnd::kDone;
}

void TarselService::Pace(PassEnd end, Clock::time_point start) {
    const int32_t interval = m_tuning.CaptureInterval();
    // The stored interval stays as given; only the wait has a floor.
    const int32_t floor = m_minimumPassInterval.load();
    switch (end) {
        case PassEnd::kDropped:
            if (interval < floor) {
                WaitRestOfPeriod(floor, start);
            }
            return;
        case PassEnd::kSkipped:
        case PassEnd::kCaptureFailed: {
            const std::chrono::milliseconds full =
                std::chrono::seconds(interval > 0 ? interval : 0);
            SleepFor(full > kIdleFloor ? full : kIdleFloor);
            return;
        }
        case PassEnd::kDone: WaitRestOfPeriod(interval > floor ? interval : floor, start); return;
    }
}

void TarselService::WaitRestOfPeriod(int32_t period, Clock::time_point start) {
    // Whole seconds on both sides, measured from the pass's start.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    const int64_t remaining = int64_t{period} - elapsed;
    if (remaining > 0) SleepFor(std::chrono::seconds(remaining));
}

void TarselService::SleepFor(std::chrono::milliseconds duration) {
    // Only a stop wakes it; setters take effect at the next sleep.
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, duration, [this] { return !m_running.load(); });
}

}  // namespace tarsel
