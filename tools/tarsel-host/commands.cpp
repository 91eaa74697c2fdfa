/*
 * Runs the demo, watch and screenshot subcommands. Each one parses its line with ParseCommandLine,
 * opens a Recorder on the output folder and a HostSession on the --lib path with that recorder,
 * then drives the service: Init, then StartSceneMonitor, then speech, reset or screenshot calls,
 * then StopSceneMonitor before Close. Failures that the library only logs are read back from the
 * session's lines with Saw. Finish writes the recorder's results and names the index.html to open.
 */
#include "commands.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "command_support.h"
#include "host_session.h"
#include "recorder.h"
#include "synthetic_game.h"
#include "host_platform.h"
#include "picture_files.h"
#include "log/texts.h"
#include "utf8_path.h"

namespace tarsel_host {

namespace {

using std::chrono::milliseconds;

// The start's model error, in the library's words.
std::string StartError(const HostSession& session) {
    // Tries the model-load line first and then the service's history line, so a failed start names
    // the first cause found in the log; when neither line appears, a generic message is returned.
    std::string line;
    if (session.Saw(tarsel::texts::ModelLoadFailed(""), &line))
        return "the model does not load: " + line;
    if (session.Saw("[TarselService] 历史帧数量无效", &line)) return line;
    return "monitoring did not start";
}

// Writes Fail's line and returns false when the recorder cannot finish, which callers turn into
// exit status 1.
bool Finish(Recorder& recorder) {
    std::string error;
    if (!recorder.Finish(error)) {
        Fail(error);
        return false;
    }
    Say("wrote " + std::to_string(recorder.Frames().size()) + " pictures; open " +
        recorder.Folder() + "/index.html");
    return true;
}

// Pulls the speech frames once the library has collected them.
void PullSpeech(HostSession& session, Recorder& recorder, milliseconds limit) {
    // The wait's result is ignored, so whatever is pending is pulled even when limit runs out
    // first.
    session.WaitFor(tarsel::texts::kSpeechFramesDone, limit);
    recorder.AddSpeech(session.Service().GetPendingFrames());
}

const char kDemoHelp[] =
    "usage: tarsel-host demo [--out DIR] [--display :N] [--lib PATH] [--model FILE]\n"
    "                        [--quick] [--no-config-server]\n"
    "  Plays a synthetic game (an ordinary scene, the boss scene in red, ordinary\n"
    "  again) in a window on a private Xvfb (or on --display; on Windows, on the\n"
    "  desktop), monitors it with the\n"
    "  colour model, simulates the user speaking, takes a screenshot, and writes\n"
    "  every delivery as JPEG files with index.json and index.html to DIR\n"
    "  (default: tarsel-demo). A substitute configuration server answers the\n"
    "  start's configuration fetch through https_proxy unless --no-config-server\n"
    "  (on Linux; on Windows the library asks its own server).\n"
    "  --quick runs the same script at interval 1 in about fifteen seconds.\n";

// The demo's timings: how long the ordinary scene, the boss scene and the speech last, and how
// long to wait for the speech frames. interval goes to StartSceneMonitor and to the configuration
// server.
struct DemoScript {
    int interval;
    milliseconds ordinary;
    milliseconds boss;
    milliseconds speech;
    milliseconds collect;
};

}  // namespace

int RunDemo(const std::vector<std::string>& args) {
    Options options;
    const int status = ParseCommandLine({"demo",
                                         {"--out", "--display", "--lib", "--model"},
                                         {"--quick", "--no-config-server"},
                                         {},
                                         kDemoHelp},
                                        args, options);
    if (status >= 0) return status;
    std::string error;
    const bool quick = options.Has("--quick");
    // Both scripts use interval 1; --quick only shortens the waits, to 2 + 4.2 + 1.5 s plus up to
    // 6 s of collection, against 4 + 5 + 3 s plus up to 8 s.
    const DemoScript script = quick ? DemoScript{1, milliseconds(2000), milliseconds(4200),
                                                 milliseconds(1500), milliseconds(6000)}
                                    : DemoScript{1, milliseconds(4000), milliseconds(5000),
                                                 milliseconds(3000), milliseconds(8000)};
    const std::string model = options.Get("--model", DefaultModel());

    Recorder recorder;
    if (!recorder.Open(options.Get("--out", "tarsel-demo"), error)) return Fail(error);

    DemoEnvironment environment;
    if (!environment.OpenDisplay(options.Get("--display"), error)) return Fail(error);
    // The substitute server is started only when it is not refused on the command line and the
    // platform has one.
    const bool configServer =
        !options.Has("--no-config-server") && DemoEnvironment::HasConfigServer();
    if (configServer && !environment.StartConfigServer(script.interval, error)) {
        return Fail("cannot start the configuration server: " + error +
                    " (it runs with python3 and python3-cryptography; --no-config-server plays "
                    "the demo without it)");
    }

    SyntheticGame game;
    if (!game.Open(640, 360, error)) return Fail(error);
    HostSession session;
    if (!session.Open(options.Get("--lib"), recorder, error)) return Fail(error);
    ITarselService& service = session.Service();
    // Init has to come before the screenshot and the start; a refused window ends the demo.
    if (!service.Init(game.Handle())) return Fail("Init refused the game window");

    Say("screenshot of the game window");
    // Taken before monitoring starts, at full size (max size 0).
    if (!session.Screenshot(0, "screenshot.jpg", error)) return Fail(error);
    // History 8, forward 4 and backward 3, in place of the defaults of 15, 5 and 5.
    if (!service.StartSceneMonitor(model.c_str(), script.interval, 8, 4, 3))
        return Fail(StartError(session));
    session.StartStatus();

    Say("ordinary scene");
    std::this_thread::sleep_for(script.ordinary);
    Say("boss scene: the window turns red");
    game.SetScene(Scene::kBoss);
    std::this_thread::sleep_for(script.boss);
    Say("ordinary scene again; the host's model has answered (ResetBossState)");
    game.SetScene(Scene::kOrdinary);
    // Called after the scene turns ordinary again, standing for a host whose model has answered
    // the boss sequence.
    service.ResetBossState();
    Say("the user speaks");
    service.OnUserStartSpeaking();
    std::this_thread::sleep_for(script.speech);
    // The stop carries a text; PullSpeech then waits for the library's done line before pulling
    // the frames.
    service.OnUserStopSpeaking("show me the map");
    PullSpeech(session, recorder, script.collect);
    // Gives the configuration fetch up to 5 s to finish before monitoring stops.
    if (configServer) session.WaitFor(tarsel::texts::kConfigDone, milliseconds(5000));
    service.StopSceneMonitor();
    session.Close();
    game.Close();

    // Reported whenever the done line was seen, including when the library asked its own server.
    if (session.Saw(tarsel::texts::kConfigDone)) Say("the fetched configuration was applied");
    return Finish(recorder) ? 0 : 1;
}

namespace {

const char kWatchHelp[] =
    "usage: tarsel-host watch --window ID|NAME --model FILE [--interval N] [--history N]\n"
    "                         [--forward N] [--backward N] [--out DIR] [--lib PATH]\n"
    "  Monitors a window of $DISPLAY (by X id, or the first window whose title\n"
    "  contains NAME) and writes every delivery to DIR (default: tarsel-watch).\n"
    "  Defaults: interval 5, history 15, forward 5, backward 5.\n"
    "  Keys: s speech start/stop, r reset the boss state, p screenshot, q quit.\n";

const char kScreenshotHelp[] =
    "usage: tarsel-host screenshot --window ID|NAME [--max-size N] -o FILE [--lib PATH]\n"
    "  One screenshot of a window of $DISPLAY (it must be in front), bounded to N\n"
    "  pixels on its longer side (default 0: full size). FILE.jpg or FILE.jpeg gets\n"
    "  the library's JPEG as it is; FILE.png the same picture as PNG.\n";

}  // namespace

// Polls keys every 200 ms until q or a negative key arrives. s toggles speech and pulls the frames
// on each stop, r resets the boss state, and p takes numbered screenshots.
int RunWatch(const std::vector<std::string>& args) {
    Options options;
    const int status = ParseCommandLine({"watch",
                                         {"--window", "--model", "--interval", "--history",
                                          "--forward", "--backward", "--out", "--lib"},
                                         {},
                                         {"--window", "--model"},
                                         kWatchHelp},
                                        args, options);
    if (status >= 0) return status;
    std::string error;
    HWND window = nullptr;
    if (!FindTarget(options.Get("--window"), window, error)) return Fail(error);
    Recorder recorder;
    if (!recorder.Open(options.Get("--out", "tarsel-watch"), error)) return Fail(error);
    HostSession session;
    if (!session.Open(options.Get("--lib"), recorder, error)) return Fail(error);
    ITarselService& service = session.Service();
    service.Init(window);
    if (!service.StartSceneMonitor(options.Get("--model").c_str(), options.Int("--interval", 5),
                                   options.Int("--history", 15), options.Int("--forward", 5),
                                   options.Int("--backward", 5))) {
        return Fail(StartError(session));
    }
    Say("watching; keys: s speech start/stop, r reset boss state, p screenshot, q quit");
    session.StartStatus();
    RawKeys keys;
    bool speaking = false;
    int shots = 0;
    for (;;) {
        // A negative key ends the loop just as q does.
        const int key = RawKeys::Next(milliseconds(200));
        if (key == 'q' || key < 0) break;
        if (key == 'r') service.ResetBossState();
        if (key == 's') {
            speaking = !speaking;
            if (speaking) {
                service.OnUserStartSpeaking();
            } else {
                service.OnUserStopSpeaking("");
                // Waits up to 5 s plus five intervals; the default interval 5 gives 1000 * (5 +
                // 25) = 30000 ms.
                PullSpeech(session, recorder,
                           milliseconds(1000 * (5 + 5 * options.Int("--interval", 5))));
            }
        }
        // A failed screenshot is only reported and watching goes on; shots is still incremented,
        // so that number is used up.
        if (key == 'p' &&
            !session.Screenshot(0, "screenshot" + std::to_string(++shots) + ".jpg", error)) {
            Say(error);
        }
    }
    service.StopSceneMonitor();
    session.Close();
    return Finish(recorder) ? 0 : 1;
}

// Checks the extension before looking for the window, has the library write its JPEG into the
// output's folder, and for PNG converts that JPEG and then removes it.
int RunScreenshot(const std::vector<std::string>& args) {
    Options options;
    const int status = ParseCommandLine({"screenshot",
                                         {"--window", "--max-size", "-o", "--lib"},
                                         {},
                                         {"--window", "-o"},
                                         kScreenshotHelp},
                                        args, options);
    if (status >= 0) return status;
    std::string error;
    const std::string output = options.Get("-o");
    // Either separator on Windows, '/' elsewhere.
    const std::filesystem::path outputPath = tarsel_tools::PathOf(output);
    std::string extension = tarsel_tools::Utf8Of(outputPath.extension());
    // Lowercased, so .JPG, .Jpeg and .PNG are accepted too.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool png = extension == ".png";
    if (!png && extension != ".jpg" && extension != ".jpeg") {
        return Fail("cannot write " + output + ": screenshot writes .jpg, .jpeg or .png files");
    }
    HWND window = nullptr;
    if (!FindTarget(options.Get("--window"), window, error)) return Fail(error);
    // A bare file name is written into the current directory.
    const std::string folder = outputPath.has_parent_path()
                                   ? tarsel_tools::Utf8Of(outputPath.parent_path())
                                   : std::string(".");
    Recorder recorder;
    if (!recorder.Open(folder, error)) return Fail(error);
    HostSession session;
    if (!session.Open(options.Get("--lib"), recorder, error)) return Fail(error);
    session.Service().Init(window);
    // A PNG is made from the library's JPEG, written beside it first.
    const std::string name = tarsel_tools::Utf8Of(outputPath.filename()) + (png ? ".part.jpg" : "");
    if (!session.Screenshot(options.Int("--max-size", 0), name, error)) return Fail(error);
    session.Close();
    // The recorder's write error is read once the session is closed.
    if (recorder.WriteFailed(error)) return Fail(error);
    if (png) {
        const std::string jpeg =
            tarsel_tools::Utf8Of(tarsel_tools::PathOf(folder) / tarsel_tools::PathOf(name));
        tarsel::CapturedFrame picture;
        const bool converted = LoadPicture(jpeg, picture, error) && SavePng(output, picture);
        std::error_code ignored;
        // Removal errors are dropped, and the JPEG is removed whether or not the conversion
        // worked.
        std::filesystem::remove(tarsel_tools::PathOf(jpeg), ignored);
        // error is empty when only SavePng failed, and then the bare line is written.
        if (!converted) return Fail("cannot write " + output + (error.empty() ? "" : ": " + error));
    }
    // The saved screenshot's width and height are what the success line shows.
    const auto frames = recorder.Frames();
    Say("wrote " + output + " (" + std::to_string(frames[0].width) + "x" +
        std::to_string(frames[0].height) + ")");
    return 0;
}

}  // namespace tarsel_host
