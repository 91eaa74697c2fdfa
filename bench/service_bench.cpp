// The service as the host sees it: a whole monitor pass, the screenshot on the
// host's thread, the stop, the CPU share while monitoring and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "image/frame_ops.h"
#include "capture/screen_capturer.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "service/frames_json.h"
#include "service/tarsel_service.h"
#include "support/service_parts.h"

#ifndef TARSEL_MODEL_DIR
#error "TARSEL_MODEL_DIR must name the generated models"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using tarsel_bench::PictureWindow;

const std::string kReference = std::string(TARSEL_MODEL_DIR) + "/reference.onnx";

void Quiet(int, const char*, void*) {}

// A service with no configuration fetch and passes back to back (the pass's
// own cost), and its state to count the frames it keeps.
struct BenchService {
    BenchService() : BenchService(tarsel_test::OptionsWith()) {}
    explicit BenchService(tarsel::ServiceOptions options)
        : state(options.state), service(std::move(options)) {}
    uint32_t FramesKept() const { return state->history.FramesKept(); }

    std::shared_ptr<tarsel::MonitorState> state;
    tarsel::TarselService service;
};

// Bound to the window, with no output.
void Prepare(BenchService& bench, const PictureWindow& window) {
    bench.service.SetLogCallback(&Quiet, nullptr);
    bench.service.Init(window.Handle());
}

// Polls once a millisecond: often enough that the errors of consecutive
// passes cancel out, rarely enough to cost the worker nothing.
void WaitForFrames(const BenchService& bench, uint32_t count) {
    while (bench.FramesKept() < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long MinorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One pass of the worker at interval 0 with the reference-cost model: the time
// from one kept frame to the next, for a window of {width, height}.
void BM_MonitorPass(benchmark::State& state) {
    PictureWindow window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!window.Ok()) return state.SkipWithError("no X server");
    BenchService bench;
    tarsel::TarselService& service = bench.service;
    Prepare(bench, window);
    if (!service.StartSceneMonitor(kReference.c_str(), 0, 15, 5, 5)) {
        return state.SkipWithError("monitoring did not start");
    }
    uint32_t written = bench.FramesKept() + 2;
    WaitForFrames(bench, written);
    const double cpuStart = ProcessCpuSeconds();
    const long faultsStart = MinorPageFaults();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        WaitForFrames(bench, ++written);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    // The whole process's CPU, the worker's included, per pass, and the pages
    // it touched for the first time (fresh memory costs a fault a page).
    const double passes = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuStart) * 1000.0 / passes;
    state.counters["page_faults"] = static_cast<double>(MinorPageFaults() - faultsStart) / passes;
    service.StopSceneMonitor();
}
BENCHMARK(BM_MonitorPass)
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// The stages of a pass in a row on this thread, with the worker's calls and
// buffers, to count what they allocate; Run's own allocations are counted apart.
void BM_PassStages(benchmark::State& state) {
    PictureWindow window(1920, 1080);
    if (!window.Ok()) return state.SkipWithError("no X server");
    tarsel::ScreenCapturer capturer;
    capturer.SetWindowHandle(window.Handle());
    tarsel::SceneClassifier classifier(kReference);
    int64_t total = 0;
    int64_t inRun = 0;
    tarsel::CapturedFrame spare;
    tarsel::HeldFrame held;
    std::vector<float> input;
    for (auto _ : state) {
        const int64_t start = tarsel_bench::AllocationsOnThisThread();
        capturer.CaptureWindowHeld(held, spare);
        classifier.PreprocessInto(held.View(), input);
        const int64_t beforeRun = tarsel_bench::AllocationsOnThisThread();
        const tarsel::ClassificationResult result = classifier.Classify(input);
        inRun += tarsel_bench::AllocationsOnThisThread() - beforeRun;
        std::string base64 = tarsel::EncodeBoundedJpegBase64(held.View(), 1920);
        held.Release();
        total += tarsel_bench::AllocationsOnThisThread() - start;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(base64.data());
    }
    if (tarsel_bench::AllocationsOnThisThread() >= 0 && state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["allocs"] = static_cast<double>(total) / n;
        state.counters["allocs_in_classify"] = static_cast<double>(inRun) / n;
    }
}
BENCHMARK(BM_PassStages)->Iterations(20)->Unit(benchmark::kMillisecond);

struct ShotResult {
    size_t length = 0;
    int code = 0;
};

void OnShot(const char* base64, int, int, int code, const char*, void* user) {
    auto* result = static_cast<ShotResult*>(user);
    result->code = code;
    result->length = base64 != nullptr ? std::char_traits<char>::length(base64) : 0;
}

// CaptureScreenAsync on the host's thread: {width, height, maxSize}.
void BM_Screenshot(benchmark::State& state) {
    PictureWindow window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!window.Ok()) return state.SkipWithError("no X server");
    BenchService bench;
    tarsel::TarselService& service = bench.service;
    Prepare(bench, window);
    ShotResult result;
    for (auto _ : state) {
        service.CaptureScreenAsync(static_cast<int>(state.range(2)), &OnShot, &result);
        if (result.code != 0) return state.SkipWithError("screenshot failed");
    }
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) +
                   " maxSize " + std::to_string(state.range(2)));
}
BENCHMARK(BM_Screenshot)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1920})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1920})
    ->Unit(benchmark::kMillisecond);

// StopSceneMonitor while the worker sleeps out an interval of 5 seconds.
void BM_StopLatency(benchmark::State& state) {
    PictureWindow window(1920, 1080);
    if (!window.Ok()) return state.SkipWithError("no X server");
    BenchService bench;
    tarsel::TarselService& service = bench.service;
    Prepare(bench, window);
    for (auto _ : state) {
        if (!service.StartSceneMonitor(kReference.c_str(), 5, 15, 5, 5)) {
            return state.SkipWithError("monitoring did not start");
        }
        WaitForFrames(bench, bench.FramesKept() + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Clock::time_point start = Clock::now();
        service.StopSceneMonitor();
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
}
BENCHMARK(BM_StopLatency)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// Process CPU time over wall time while monitoring a window of {width,
// height} at interval 5 with the reference-cost model, over 60 seconds.
void BM_CpuShareInterval5(benchmark::State& state) {
    PictureWindow window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!window.Ok()) return state.SkipWithError("no X server");
    BenchService bench;
    tarsel::TarselService& service = bench.service;
    Prepare(bench, window);
    double share = 0;
    for (auto _ : state) {
        if (!service.StartSceneMonitor(kReference.c_str(), 5, 15, 5, 5)) {
            return state.SkipWithError("monitoring did not start");
        }
        const double cpuStart = ProcessCpuSeconds();
        const Clock::time_point wallStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        share = (ProcessCpuSeconds() - cpuStart) / Seconds(Clock::now() - wallStart);
        service.StopSceneMonitor();
    }
    state.counters["cpu_percent"] = share * 100.0;
}
BENCHMARK(BM_CpuShareInterval5)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

// A speech buffer as full as a hostile answer can make it: history 15, so 47
// records, of 1.3 MB of text each (a busy 1080p frame), about 61 MB.
constexpr int kFullBufferRecords = 47;
constexpr size_t kBusyFrameText = 1300 * 1000;

std::vector<tarsel::stPicData> BusyFrames() {
    std::vector<tarsel::stPicData> frames;
    for (int n = 0; n < kFullBufferRecords; ++n) {
        tarsel::stPicData frame;
        frame.base64 = std::string(kBusyFrameText, static_cast<char>('A' + n % 26));
        frame.classId = 0;
        frame.timestamp = 1700000000000u + static_cast<uint64_t>(n) * 5000u;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// GetPendingFrames with a negative forward count on a full speech buffer.
void BM_PendingFramesFullBuffer(benchmark::State& state) {
    tarsel::Logger::GetInstance().SetCallback(&Quiet, nullptr);
    tarsel::Tuning tuning;
    tuning.SetForwardWindows(-1);
    tarsel::SceneHistory history(tuning);
    history.OnUserStartSpeaking();
    // No ring slots before a start: the frames go to the speech buffer only.
    for (const tarsel::stPicData& frame : BusyFrames()) history.Keep(frame);
    for (auto _ : state) benchmark::DoNotOptimize(history.GetPendingFrames());
    tarsel::Logger::GetInstance().SetCallback(nullptr, nullptr);
}
BENCHMARK(BM_PendingFramesFullBuffer)->Unit(benchmark::kMillisecond);

// The anchors: JsonCpp's writer on the same records, and one copy of their text.
void BM_PendingFramesJsonCpp(benchmark::State& state) {
    const std::vector<tarsel::stPicData> frames = BusyFrames();
    for (auto _ : state) benchmark::DoNotOptimize(tarsel::FramesToJsonWithJsonCpp(frames));
}
BENCHMARK(BM_PendingFramesJsonCpp)->Unit(benchmark::kMillisecond);

void BM_PendingFramesCopyOfTheText(benchmark::State& state) {
    const std::vector<tarsel::stPicData> frames = BusyFrames();
    for (auto _ : state) {
        std::string text;
        text.reserve(kFullBufferRecords * (kBusyFrameText + 64));
        for (const tarsel::stPicData& frame : frames) text += frame.base64;
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PendingFramesCopyOfTheText)->Unit(benchmark::kMillisecond);

// Resident memory of this process from /proc/self/status, in MiB: the
// anonymous pages (heap, stacks), the mapped files (the libraries' code) and
// the shared memory (MIT-SHM segments), and the peak of their sum.
struct Resident {
    double anonymous = 0, files = 0, shared = 0, peak = 0;
};

Resident ResidentNow() {
    Resident now;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto field = [&](const char* name, double& to) {
            if (line.rfind(name, 0) == 0) to = std::stod(line.substr(std::strlen(name))) / 1024.0;
        };
        field("VmHWM:", now.peak);
        field("RssAnon:", now.anonymous);
        field("RssFile:", now.files);
        field("RssShmem:", now.shared);
    }
    return now;
}

// Run alone in its own process (scripts/bench does, once per size): the peak
// resident size of monitoring a window of {width, height} with history 15
// until the speech buffer holds the ring and the frames after the speech,
// plus a screenshot; and what each step added, as counters.
void BM_PeakResident(benchmark::State& state) {
    PictureWindow window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!window.Ok()) return state.SkipWithError("no X server");
    std::vector<std::pair<std::string, Resident>> steps;
    steps.emplace_back("process", ResidentNow());
    for (auto _ : state) {
        BenchService bench;
        tarsel::TarselService& service = bench.service;
        Prepare(bench, window);
        // Not in front: the worker waits, so the first step is the model alone.
        PictureWindow cover(16, 16);
        if (!service.StartSceneMonitor(kReference.c_str(), 0, 15, 5, 5)) {
            return state.SkipWithError("monitoring did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        steps.emplace_back("model", ResidentNow());
        xcb_set_input_focus(tarsel_bench::BenchConnection(), XCB_INPUT_FOCUS_POINTER_ROOT,
                            window.Id(), XCB_CURRENT_TIME);
        xcb_flush(tarsel_bench::BenchConnection());
        WaitForFrames(bench, 1);
        steps.emplace_back("first", ResidentNow());
        service.OnUserStartSpeaking();
        WaitForFrames(bench, bench.FramesKept() + 20);
        service.OnUserStopSpeaking("");
        WaitForFrames(bench, bench.FramesKept() + 10);
        steps.emplace_back("frames", ResidentNow());
        benchmark::DoNotOptimize(service.GetPendingFrames());
        ShotResult result;
        service.CaptureScreenAsync(0, &OnShot, &result);
        steps.emplace_back("shot", ResidentNow());
        service.StopSceneMonitor();
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const Resident& now = steps[i].second;
        const Resident before = i == 0 ? Resident() : steps[i - 1].second;
        const std::string& name = steps[i].first;
        state.counters[name + "_anon_MiB"] = now.anonymous - before.anonymous;
        state.counters[name + "_file_MiB"] = now.files - before.files;
        state.counters[name + "_shm_MiB"] = now.shared - before.shared;
    }
    state.counters["peak_MiB"] = ResidentNow().peak;
}
BENCHMARK(BM_PeakResident)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

}  // namespace
