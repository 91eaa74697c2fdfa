#include "service/monitor_worker.h"

#include "image/frame_ops.h"
#include "capture/screen_capturer.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "log/texts.h"
#include "service/scene_history.h"
#include "service/tuning.h"
#include "util/wall_clock.h"
#include "util/forced_unwind.h"

namespace tarsel {

namespace {

using Clock = std::chrono::steady_clock;

// A pass that captured nothing waits at least this long, so a background game
// window never costs a whole core at an interval of 0 or below.
constexpr std::chrono::milliseconds kIdleFloor{100};
constexpr int32_t kStoredBound = 1920;

}  // namespace

MonitorWorker::MonitorWorker(Owner& owner, const Tuning& tuning, SceneHistory& history,
                             int32_t minimumPassInterval, ThreadStarter startThread)
    : m_owner(owner),
      m_tuning(tuning),
      m_history(history),
      m_minimumPassInterval(minimumPassInterval),
      m_startThread(std::move(startThread)) {}

MonitorWorker::~MonitorWorker() {
    RequestStop();
    if (!m_thread.joinable()) return;
    if (IsWorkerThread()) {
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

void MonitorWorker::Start(std::unique_ptr<SceneClassifier> classifier) {
    m_classifier = std::move(classifier);
    m_running.store(true);
    try {
        m_thread = m_startThread([this] { Main(); });
    } catch (...) {
        m_running.store(false);
        m_classifier.reset();
        throw;
    }
}

bool MonitorWorker::RequestStop() {
    if (!m_running.exchange(false)) return false;
    // Taking the lock orders the flag before a sleep that is about to begin.
    { MutexLock lock(m_wakeMutex); }
    m_wakeCv.notify_all();
    return true;
}

void MonitorWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void MonitorWorker::Detach() {
    if (m_thread.joinable()) m_thread.detach();
}

void MonitorWorker::Main() {
    m_threadId.store(std::this_thread::get_id());
    // Nothing may leave a thread of ours: it would end the host's process.
    // Only the thread's own end, when a host callback ends it, passes.
    try {
        Loop();
    } catch (...) {
        RethrowIfThreadEnding();
        m_running.store(false);
    }
    m_classifier.reset();
    m_passFrame = CapturedFrame();
    m_passInput = std::vector<float>();
    m_passBounded = CapturedFrame();
    Owner& owner = m_owner;
    try {
        owner.RunEnded();
    } catch (...) {
        RethrowIfThreadEnding();
    }
    m_threadId.store(std::thread::id());
    owner.ThreadEnded();  // nothing of this object is touched after it
}

void MonitorWorker::Loop() {
    while (m_running.load()) {
        const Clock::time_point start = Clock::now();
        PassEnd end;
        try {
            end = RunPass();
        } catch (...) {
            RethrowIfThreadEnding();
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

MonitorWorker::PassEnd MonitorWorker::RunPass() {
    // The pass keeps the capturer it started with, whatever a host callback
    // does to the service's own meanwhile.
    const std::shared_ptr<ScreenCapturer> capturer = m_owner.PassCapturer();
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

MonitorWorker::PassEnd MonitorWorker::ProcessFrame(ScreenCapturer& capturer) {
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

void MonitorWorker::Pace(PassEnd end, Clock::time_point start) {
    const int32_t interval = m_tuning.CaptureInterval();
    // The stored interval stays as given; only the wait has a floor.
    const int32_t floor = m_minimumPassInterval;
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

void MonitorWorker::WaitRestOfPeriod(int32_t period, Clock::time_point start) {
    // Whole seconds on both sides, measured from the pass's start.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    const int64_t remaining = int64_t{period} - elapsed;
    if (remaining > 0) SleepFor(std::chrono::seconds(remaining));
}

void MonitorWorker::SleepFor(std::chrono::milliseconds duration) {
    // Only a stop wakes it; setters take effect at the next sleep.
    MutexLock lock(m_wakeMutex);
    lock.WaitUntil(m_wakeCv, Clock::now() + duration, [this] { return !m_running.load(); });
}

}  // namespace tarsel
