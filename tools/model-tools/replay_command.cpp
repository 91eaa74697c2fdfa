// tarsel-host replay: a recorded session through the library's own scene
// history (the boss sequence and the speech windows), as fast as the machine
// allows, written as the contact sheet of every delivery a host would have
// received.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "image/frame_ops.h"
#include "command_support.h"
#include "model_tools.h"
#include "frame_log.h"
#include "log/logger.h"
#include "log/texts.h"
#include "model_runner.h"
#include "picture_files.h"
#include "recorder.h"
#include "service/scene_history.h"
#include "service/tuning.h"

namespace tarsel_host {

namespace {

// ParseCommandLine writes this to stdout on --help or -h, and the replay then exits with 0 before
// any file is read.
const char kReplayHelp[] =
    "usage: tarsel-host replay --model FILE --frames DIR [--forward N] [--backward N]\n"
    "                          [--history N] [--speech START:STOP]... [--no-reset]\n"
    "                          [--out DIR]\n"
    "\n"
    "Runs the frames tarsel-host record saved in DIR, in order, through the\n"
    "library's own scene monitor with the model's classes, and writes every\n"
    "delivery a host would have received to the output folder (default\n"
    "tarsel-replay): index.html, a contact sheet with the switch points marked,\n"
    "and index.json. --speech START:STOP (frame numbers) speaks from before frame\n"
    "START is kept to after frame STOP is kept; the speech frames are pulled once\n"
    "collected. The boss state is reset once a sequence has been sent, as a host\n"
    "that answers at once; --no-reset never answers. Window counts and history\n"
    "default to the library's 5, 5 and 15. A DIR whose frame numbers repeat or\n"
    "whose times run backwards is refused, naming the line of frames.jsonl.\n"
    "\n"
    "example:\n"
    "  tarsel-host replay --model scene.onnx --frames boss-fight --forward 3 --backward 2\n";

// Frame numbers compared with each RecordedFrame's frame field: OnUserStartSpeaking fires before
// frame start is kept, and OnUserStopSpeaking fires after frame stop is kept.
struct SpeechWindow {
    int start = 0;
    int stop = 0;
};

// Splits at the first colon and reads each side with atoi, so a side that is not a number reads as
// 0. For example, "3:3" passes because stop may equal start, while "abc:7" (start 0) and "5:2"
// (stop below start) both fail.
bool ParseSpeech(const std::string& text, SpeechWindow& window) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    window.start = std::atoi(text.substr(0, colon).c_str());
    window.stop = std::atoi(text.substr(colon + 1).c_str());
    return window.start >= 1 && window.stop >= window.start;
}

// The deliveries of one kept frame. A switch into the boss scene from the
// idle state sends the forward batch first; every other batch is a backward one.
struct Deliveries {
    // Set before the callback is registered; On dereferences it without a check.
    Recorder* recorder = nullptr;
    // Set from the boss state just before each Keep. The first batch that arrives clears it, so at
    // most one batch per Keep is announced as forward.
    bool forwardFirst = false;
    // Has the plain-function signature SceneHistory::SetFrameCallback takes; self is the
    // Deliveries registered with it, and ExpectForwardBatch runs before OnFrameBatch so the
    // recorder learns of the forward batch before it arrives.
    static void On(int classId, const char* json, void* self) {
        auto* deliveries = static_cast<Deliveries*>(self);
        if (deliveries->forwardFirst) deliveries->recorder->ExpectForwardBatch();
        deliveries->forwardFirst = false;
        deliveries->recorder->OnFrameBatch(classId, json);
    }
};

}  // namespace

// Reads and sorts the frame log, classifies each stored picture with the model, and keeps one
// record per frame in a SceneHistory whose callback writes into the recorder. Returns 0 once the
// recorder has finished, ParseCommandLine's 0 or 1 when it stops the command, and Fail's 1 on any
// other error.
int RunReplay(const std::vector<std::string>& args) {
    // --speech may be given more than once.
    std::vector<SpeechWindow> speech;
    // Everything except the --speech pairs, which are taken out because Options keeps only the
    // last value of a repeated option and would reject --speech as unknown.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--speech") {
            rest.push_back(args[i]);
            continue;
        }
        SpeechWindow window;
        // A trailing --speech with no value and an unparsable pair both end the command before any
        // file is touched.
        if (i + 1 >= args.size() || !ParseSpeech(args[i + 1], window)) {
            return Fail(
                "--speech needs START:STOP, frame numbers from 1 (try tarsel-host replay --help)");
        }
        speech.push_back(window);
        // Steps past the START:STOP just consumed.
        ++i;
    }
    Options options;
    const int status =
        ParseCommandLine({"replay",
                          {"--model", "--frames", "--forward", "--backward", "--history", "--out"},
                          {"--no-reset"},
                          {"--model", "--frames"},
                          kReplayHelp},
                         rest, options);
    if (status >= 0) return status;
    std::string error;
    const std::string folder = options.Get("--frames");
    // Checked before the frame log is read, so a bad --history fails first; the accepted range
    // runs from 1 to TARSEL_MAX_HISTORY_SIZE.
    const int historySize = options.Int("--history", 15);
    if (historySize < 1 || historySize > TARSEL_MAX_HISTORY_SIZE) {
        return Fail(tarsel::texts::InvalidHistorySize(historySize));
    }
    std::vector<RecordedFrame> frames;
    if (!ReadFrameLog(folder + "/frames.jsonl", frames, error)) return Fail(error);
    if (frames.empty()) return Fail(folder + "/frames.jsonl holds no frames");
    // Frames are replayed by frame number, not by line order; being stable, the sort keeps equal
    // frame numbers in their log order.
    std::stable_sort(
        frames.begin(), frames.end(),
        [](const RecordedFrame& a, const RecordedFrame& b) { return a.frame < b.frame; });

    Recorder recorder;
    if (!recorder.Open(options.Get("--out", "tarsel-replay"), error)) return Fail(error);
    // The library's lines would bury the tool's own.
    tarsel::Logger::GetInstance().SetConsoleOutput(false);
    ModelRunner model;
    if (!model.Load(options.Get("--model"), error)) return Fail(error);

    // The monitor's history as a start leaves it, with this start's settings.
    tarsel::Tuning tuning;
    // Forward and backward default to 5 each; the same history size goes both to Tuning and to
    // Begin.
    tuning.SetHistorySize(historySize);
    tuning.SetForwardWindows(options.Int("--forward", 5));
    tuning.SetBackwardWindows(options.Int("--backward", 5));
    tarsel::SceneHistory history(tuning);
    Deliveries deliveries;
    deliveries.recorder = &recorder;
    // The callback gets &deliveries back as self, and both deliveries and history live until this
    // function returns.
    history.SetFrameCallback(&Deliveries::On, &deliveries);
    history.Begin(static_cast<size_t>(historySize));

    // Maps each record's timestamp to its frame number for NameSources; when two frames share a
    // time, the later frame's number stays.
    std::map<uint64_t, int> frameOfTime;
    // Reused for every frame; square is passed to ClassifyFrame only when no input square was
    // recorded.
    tarsel::CapturedFrame picture;
    tarsel::CapturedFrame square;
    // Set on the frame a speech window stops on, and stays set until the history stops collecting
    // speech; the pending frames are then pulled once.
    bool collecting = false;
    for (const RecordedFrame& frame : frames) {
        for (const SpeechWindow& window : speech) {
            if (window.start == frame.frame) history.OnUserStartSpeaking();
        }
        std::vector<uint8_t> jpeg;
        // The stored JPEG is what gets delivered; an empty file fails just like one that cannot be
        // read.
        if (!ReadBytes(folder + "/" + frame.file, jpeg) || jpeg.empty()) {
            return Fail(folder + "/" + frame.file + ": cannot read the stored frame");
        }
        // The class from the picture the model saw live when it was recorded.
        tarsel::ClassificationResult result;
        // A recorded input square is classified as it is, while a frame without one goes through
        // ClassifyFrame from the full stored picture.
        const bool fromSquare = !frame.input.empty();
        const std::string source = folder + "/" + (fromSquare ? frame.input : frame.file);
        if (!LoadPicture(source, picture, error)) return Fail(source + ": " + error);
        const bool ran = fromSquare ? model.ClassifySquare(picture, result, error)
                                    : model.ClassifyFrame(picture, square, result, error);
        if (!ran) return Fail(error);

        tarsel::stPicData record;
        // The record carries the stored JPEG, base64-encoded, whichever picture the model
        // classified.
        record.base64 = tarsel::Base64Encode(jpeg.data(), jpeg.size());
        record.classId = static_cast<uint32_t>(result.classId);
        record.timestamp = frame.time;
        frameOfTime[frame.time] = frame.frame;
        // Must be read before Keep, since the state Keep starts from decides whether its first
        // batch is forward; after Keep the state has already moved on.
        deliveries.forwardFirst = history.GetBossState() == tarsel::IDLE;
        history.Keep(record);

        // Resetting right after the Keep that left WAITING_RESPONSE stands for a host that answers
        // at once; with --no-reset the state is left as it is.
        if (history.GetBossState() == tarsel::WAITING_RESPONSE && !options.Has("--no-reset")) {
            history.ResetBossState();
        }
        // Stopping after Keep means frame STOP is itself kept inside the speech window; several
        // windows ending on one frame each call OnUserStopSpeaking.
        for (const SpeechWindow& window : speech) {
            if (window.stop != frame.frame) continue;
            history.OnUserStopSpeaking();
            collecting = true;
        }
        // Also checked on the stop frame itself, so a collection that is already over is pulled on
        // that same frame.
        if (collecting && !history.CollectingSpeech()) {
            recorder.AddSpeech(history.GetPendingFrames());
            collecting = false;
        }
    }
    // Out of frames before the collection ended: what a host pulls then.
    if (collecting) recorder.AddSpeech(history.GetPendingFrames());

    // Runs after every frame has been kept, so each timestamp that was recorded is in the map.
    recorder.NameSources(frameOfTime);
    if (!recorder.Finish(error)) return Fail(error);
    Say(std::to_string(frames.size()) + " frames replayed, " +
        std::to_string(recorder.Deliveries()) + " deliveries; open " + recorder.Folder() +
        "/index.html");
    return 0;
}

}  // namespace tarsel_host
