// tarsel-host record: frames from a game window exactly as the monitor keeps
// them (the 1920-bounded JPEG) and the 256 x 256 picture the model receives,
// with a frames.jsonl line per frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base64_decode.h"
#include "image/frame_ops.h"
#include "capture/screen_capturer.h"
#include "command_support.h"
#include "model_tools.h"
#include "frame_log.h"
#include "log/logger.h"
#include "model_runner.h"
#include "picture_files.h"
#include "util/wall_clock.h"
#include "host_platform.h"
#include "utf8_path.h"

namespace tarsel_host {

namespace {

using Clock = std::chrono::steady_clock;

// The help text; the continuation rules it describes are carried out by RecordingSoFar and the
// checks at the start of RunRecord.
const char kRecordHelp[] =
    "usage: tarsel-host record --window ID|NAME --out DIR [--every SECONDS] [--model FILE]\n"
    "                          [--label NAME] [--count N]\n"
    "\n"
    "While the window is in front, saves a frame every SECONDS (default 5, fractions\n"
    "allowed) as the library's monitor stores it, DIR/NNNNNN.jpg (bounded to 1920),\n"
    "and beside it DIR/NNNNNN-input.png, the 256 x 256 picture the model receives.\n"
    "DIR/frames.jsonl gets a line per frame: time, size, files, the model's class\n"
    "with its score and probability (with --model; see tarsel-host classify --help)\n"
    "and the label (with --label; a class id there lets tarsel-host classify\n"
    "measure a model against it). Ends after N frames\n"
    "(--count) or on Ctrl-C, with every file of the frames saved complete.\n"
    "\n"
    "A DIR that already holds a recording is continued: the new frames are\n"
    "numbered on from its last one and their lines appended to its frames.jsonl,\n"
    "so nothing of it is written over. A DIR whose frames.jsonl is not one\n"
    "recording in order (a line that cannot be read, a frame number twice, times\n"
    "running backwards, or frames recorded later than now) is refused with one\n"
    "line saying why, and left as it is.\n"
    "\n"
    "example:\n"
    "  tarsel-host record --window \"My Game\" --every 2 --out boss-fight --label 1\n";

constexpr int32_t kStoredBound = 1920;

// Handed to StopOnInterrupt and polled only at the top of the capture loop and in WaitUntil, so a
// stop takes effect between frames, after any files being written.
std::atomic<bool> g_stop{false};

std::string Numbered(int frame, const char* suffix) {
    char name[32];
    // Six zero-padded digits: frame 42 with ".jpg" gives "000042.jpg".
    std::snprintf(name, sizeof name, "%06d%s", frame, suffix);
    return name;
}

// The last frame number and time a folder already holds: from its
// frames.jsonl, and from picture files a run cut short left without their
// line, so none is written over. false, with the reason, for a frames.jsonl
// that is not one recording in order.
bool RecordingSoFar(const std::string& folder, int& lastFrame, uint64_t& lastTime,
                    std::string& error) {
    namespace fs = std::filesystem;
    lastFrame = 0;
    lastTime = 0;
    std::error_code fsError;
    const std::string path = folder + "/frames.jsonl";
    // A missing frames.jsonl means a new recording and leaves both values at 0; an existing one
    // must pass ReadFrameLog's order checks.
    if (fs::exists(tarsel_tools::PathOf(path), fsError)) {
        std::vector<RecordedFrame> frames;
        if (!ReadFrameLog(path, frames, error)) return false;
        for (const RecordedFrame& frame : frames) {
            lastFrame = std::max(lastFrame, frame.frame);
            lastTime = std::max(lastTime, frame.time);
        }
    }
    // Picture files are scanned too, so if a run stopped after writing a frame's files but before
    // its line, the next number still moves past them.
    if (fs::is_directory(tarsel_tools::PathOf(folder), fsError)) {
        for (const auto& entry : fs::directory_iterator(tarsel_tools::PathOf(folder), fsError)) {
            const std::string name = tarsel_tools::Utf8Of(entry.path().filename());
            // Matches six digits followed by ".jpg" or "-input.png", so "000007.jpg" counts as
            // frame 7 and "cover.jpg" is ignored. The length test keeps substr(6) and the digit
            // scan within the name.
            const bool numbered = name.size() >= 10 &&
                                  std::all_of(name.begin(), name.begin() + 6,
                                              [](char c) { return c >= '0' && c <= '9'; }) &&
                                  (name.substr(6) == ".jpg" || name.substr(6) == "-input.png");
            if (numbered) lastFrame = std::max(lastFrame, std::atoi(name.substr(0, 6).c_str()));
        }
    }
    return true;
}

// Sleeps until the deadline, or a stop.
void WaitUntil(Clock::time_point deadline) {
    while (!g_stop.load() && Clock::now() < deadline) {
        // Polling every 20 ms instead of one long sleep lets a stop take effect within about 20
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int RunRecord(const std::vector<std::string>& args) {
    Options options;
    const int status =
        ParseCommandLine({"record",
                          {"--window", "--out", "--every", "--model", "--label", "--count"},
                          {},
                          {"--window", "--out"},
                          kRecordHelp},
                         args, options);
    // A status of 0 or more ends the command with that exit status; a negative one means carry on.
    if (status >= 0) return status;
    std::string error;
    const std::string folder = options.Get("--out");
    // atof gives 0 for text that is not a number, which the check below refuses; the negated
    // comparison also refuses NaN.
    const double every = std::atof(options.Get("--every", "5").c_str());
    if (!(every > 0.0)) return Fail("--every needs a number of seconds above 0");
    // A count of 0 or less means no frame limit, as the loop condition shows.
    const int count = options.Int("--count", 0);

    // A second run into the folder continues its recording; one not in order
    // is left untouched.
    int lastFrame = 0;
    uint64_t lastTime = 0;
    if (!RecordingSoFar(folder, lastFrame, lastTime, error)) {
        return Fail(error + "; " + folder + " is left as it is");
    }
    // A last time in the future would make the first new frame fail the backwards-clock check, so
    // the folder is refused before anything is written.
    if (lastTime > tarsel::NowMillisSinceEpoch()) {
        return Fail(folder + "/frames.jsonl holds frames recorded later than now; " + folder +
                    " is left as it is");
    }

    HWND window = nullptr;
    if (!FindTarget(options.Get("--window"), window, error)) return Fail(error);
    std::error_code made;
    // The folder is created and the log opened only after the checks, so a refused folder is never
    // touched. Append mode keeps the existing lines.
    std::filesystem::create_directories(tarsel_tools::PathOf(folder), made);
    std::ofstream log(tarsel_tools::PathOf(folder + "/frames.jsonl"), std::ios::app);
    if (made || !log) return Fail("cannot write into the output folder " + folder);

    ModelRunner model;
    const bool classify = !options.Get("--model").empty();
    // The library's own lines would interleave with the progress line.
    tarsel::Logger::GetInstance().SetConsoleOutput(false);
    if (classify && !model.Load(options.Get("--model"), error)) return Fail(error);

    tarsel::ScreenCapturer capturer;
    capturer.SetWindowHandle(window);
    StopOnInterrupt(g_stop);
    if (lastFrame > 0)
        Say("continuing the recording in " + folder + " after frame " + std::to_string(lastFrame));

    const bool terminal = OutputIsTerminal();
    // Fractional seconds convert into clock ticks: --every 0.5 gives a 500 ms period.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(every));
    Clock::time_point firstSaved = Clock::now();
    tarsel::CapturedFrame frame;
    tarsel::CapturedFrame square;
    int saved = 0;
    bool waitingSaid = false;
    // Frames are counted per run: with --count 3 into a folder ending at frame 10, frames 11 to 13
    // are saved.
    while (!g_stop.load() && (count <= 0 || saved < count)) {
        const Clock::time_point start = Clock::now();
        if (!capturer.IsWindowValid()) {
            std::fputs("\n", stdout);
            return Fail("the window is gone");
        }
        if (!capturer.IsWindowForeground()) {
            if (!waitingSaid) Say("waiting for the window to be in front");
            waitingSaid = true;
            // A background window is polled every 200 ms rather than every period, and the waiting
            // message is printed once per wait.
            WaitUntil(start + std::chrono::milliseconds(200));
            continue;
        }
        waitingSaid = false;
        // A failed or unusable capture waits out the period and tries again without ending the
        // run.
        if (!capturer.CaptureWindowInto(frame) || !frame.IsUsable()) {
            WaitUntil(start + period);
            continue;
        }
        RecordedFrame line;
        // The time is taken right after capture, before classification and encoding.
        line.time = tarsel::NowMillisSinceEpoch();
        tarsel::ClassificationResult result;
        if (classify) {
            // A model failure ends the run; earlier frames' files and lines are already complete.
            if (!model.ClassifyFrame(frame, square, result, error)) return Fail(error);
            line.classified = true;
            line.classId = result.classId;
            line.score = result.confidence;
            line.probability = model.Probability();
        } else {
            // Without a model the square is still made, because the -input.png is saved either
            // way.
            tarsel::ClassifierSquareInto(frame, square);
        }
        const std::vector<uint8_t> jpeg =
            tarsel_tools::Base64Decode(tarsel::EncodeBoundedJpegBase64(frame, kStoredBound));
        // As the monitor does: a frame taken as the window left the front is dropped.
        if (!capturer.IsWindowForeground()) continue;
        // Each new time must not be earlier than the last one saved or read, which keeps the
        // appended file passing ReadFrameLog's check on a later run.
        if (line.time < lastTime) {
            std::fputs("\n", stdout);
            return Fail("the clock went back: the recording in " + folder + " ends at frame " +
                        std::to_string(lastFrame));
        }
        // Numbering continues from the highest number found, whether in the log or in leftover
        // files.
        line.frame = lastFrame + 1;
        line.file = Numbered(line.frame, ".jpg");
        line.input = Numbered(line.frame, "-input.png");
        line.width = frame.width;
        line.height = frame.height;
        line.label = options.Get("--label");
        // Both files are written before the line, so a line only names files that were saved.
        if (jpeg.empty() || !WriteBytes(folder + "/" + line.file, jpeg.data(), jpeg.size()) ||
            !SavePng(folder + "/" + line.input, square)) {
            return Fail("cannot write the frame files into " + folder);
        }
        // Flushing after each line means a run that is stopped or killed keeps every line written
        // so far.
        log << FrameLogLine(line) << '\n' << std::flush;
        if (!log) return Fail("cannot write " + folder + "/frames.jsonl");
        ++saved;
        lastFrame = line.frame;
        lastTime = line.time;
        // A rate once there is a span to measure it over: from the first frame.
        if (saved == 1) firstSaved = Clock::now();
        const double minutes =
            std::chrono::duration<double>(Clock::now() - firstSaved).count() / 60.0;
        if (saved == 1 || minutes <= 0) {
            // On a terminal, the carriage return rewrites a single progress line; otherwise each
            // update is its own line.
            std::printf("%s%d frame(s) saved%s", terminal ? "\r" : "", saved, terminal ? "" : "\n");
        } else {
            std::printf("%s%d frames saved, %.1f per minute%s", terminal ? "\r" : "", saved,
                        (saved - 1) / minutes, terminal ? "" : "\n");
        }
        std::fflush(stdout);
        WaitUntil(start + period);
    }
    // Ends the progress line so that Say starts on a fresh line.
    if (terminal) std::fputs("\n", stdout);
    Say(std::to_string(saved) + " frames in " + folder);
    return 0;
}

}  // namespace tarsel_host
