// tarsel-host as a user runs it: the quick demo's output folder, and the
// one-line errors of bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "picture_files.h"
#include "support/jpeg_decode.h"
#include "support/test_window.h"
#include "support/tool_run.h"
#include "support/xvfb_server.h"
#include "log/texts.h"

#ifndef TARSEL_HOST_TOOL
#error "TARSEL_HOST_TOOL must name the tarsel-host program"
#endif

namespace {

using tarsel_test::ReadAll;
using tarsel_test::TempFolder;
using tarsel_test::ToolRun;

// Runs the tarsel-host program named at build time with these arguments, the extra environment
// entries and limitSeconds as the time limit. The result holds the exit status and both output
// streams.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, int limitSeconds = 120) {
    return tarsel_test::RunTool(TARSEL_HOST_TOOL, args, env, limitSeconds);
}

TEST(HostTool, QuickDemoLeavesAContactSheetOfEveryDelivery) {
    const std::string out = TempFolder("tarsel-demo");
    const ToolRun run = RunTool({"demo", "--quick", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // The demo must print the configuration-done text from the shared texts, so it got through its
    // configuration step.
    EXPECT_NE(run.out.find(tarsel::texts::kConfigDone), std::string::npos) << run.out;

    Json::Value index;
    // index.json is an array of deliveries. Each entry gives a kind and a file in the folder, and
    // entries that are not screenshots also give the classId the picture's colour must match.
    ASSERT_TRUE(Json::Reader().parse(ReadAll(out + "/index.json"), index)) << "index.json";
    std::map<std::string, int> kinds;
    for (const Json::Value& item : index) {
        const std::string kind = item["kind"].asString();
        ++kinds[kind];
        const std::string bytes = ReadAll(out + "/" + item["file"].asString());
        // Each listed file must decode as JPEG. One that does not stops the test here, before its
        // colour is read.
        const auto decoded =
            tarsel_test::DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(decoded.ok) << item["file"].asString();
        // The middle of the picture shows the scene's colour: red is the boss scene.
        const uint32_t colour =
            tarsel_test::SnapToPrimary(decoded.At(decoded.width / 4, decoded.height / 2));
        // A screenshot must be blue and 640 wide. Any other kind must be red for classId 1 and
        // blue for every other classId.
        if (kind == "screenshot") {
            EXPECT_EQ(colour, 0x0000FFu);
            EXPECT_EQ(item["width"].asInt(), 640);
        } else {
            EXPECT_EQ(colour, item["classId"].asUInt() == 1 ? 0xFF0000u : 0x0000FFu)
                << item["file"].asString();
        }
    }
    // Exactly one screenshot and three backward deliveries are required, along with at least one
    // forward and one speech. Other kinds are counted but not checked.
    EXPECT_EQ(kinds["screenshot"], 1);
    EXPECT_GE(kinds["forward"], 1);
    EXPECT_EQ(kinds["backward"], 3);
    EXPECT_GE(kinds["speech"], 1);

    // Every src attribute in the page must name a file that exists in the folder. The page must
    // hold one image per index entry and no script element.
    const std::string html = ReadAll(out + "/index.html");
    size_t links = 0;
    for (size_t at = html.find("src=\""); at != std::string::npos;
         at = html.find("src=\"", at + 1)) {
        // at + 5 skips the five characters of src=" so the substring runs from the file name's
        // first character to its closing quote.
        const size_t end = html.find('"', at + 5);
        const std::string file = html.substr(at + 5, end - at - 5);
        EXPECT_TRUE(std::ifstream(out + "/" + file).good()) << file;
        ++links;
    }
    EXPECT_EQ(links, index.size());
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

// Starts one Xvfb server before the suite's first test and drops it after its last. The tests
// reach that server through s_x.
class HostToolErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // If the server does not start, the assertion fails the suite's setup and prints the
        // server's own error.
        s_x = std::make_unique<tarsel_test::XvfbServer>();
        ASSERT_TRUE(s_x->Start()) << s_x->Error();
    }
    static void TearDownTestSuite() { s_x.reset(); }
    static std::unique_ptr<tarsel_test::XvfbServer> s_x;
};
std::unique_ptr<tarsel_test::XvfbServer> HostToolErrors::s_x;

// A 200x120 green window in front on the suite's display.
struct GreenGame {
    // Members are built in declaration order, so DISPLAY is set before display connects and window
    // is created on that connection. Focus and Sync put the window in front and flush the requests
    // before any tool run looks for it.
    explicit GreenGame(const tarsel_test::XvfbServer& x)
        : onDisplay(setenv("DISPLAY", x.Display().c_str(), 1) == 0),
          window(display, 10, 10, 200, 120, 0x00FF00) {
        window.Focus();
        display.Sync();
    }
    bool onDisplay;  // first: the display below connects to it
    tarsel_test::TestDisplay display;
    tarsel_test::TestWindow window;
};

// Each case needs a non-zero status below 128 and exactly one line on stderr. That line must start
// with the program's prefix and hold the case's phrase.
TEST_F(HostToolErrors, BadInputIsOneLineAndANonZeroStatus) {
    const std::string display = s_x->Display();
    const std::string out = TempFolder("tarsel-errors");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* says;
        // clang-format off
    } cases[] = {
        {"unknown window", {"screenshot", "--window", "0x7ffffff0", "-o", out + "/x.jpg"}, {{"DISPLAY", display}}, "no window"},
        {"unknown title", {"watch", "--window", "no such game", "--model", "m.onnx"}, {{"DISPLAY", display}}, "no window"},
        {"unknown title in a Wayland session", {"screenshot", "--window", "no such game", "-o", out + "/x.jpg"}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}}, "native Wayland windows cannot be captured; run the game under Xwayland"},
        {"no display", {"screenshot", "--window", "1", "-o", out + "/x.jpg"}, {{"DISPLAY", ""}}, "no display"},
        {"model does not load", {"demo", "--quick", "--no-config-server", "--model", "/nonexistent.onnx", "--out", out}, {}, "model"},
        {"output not writable", {"demo", "--quick", "--no-config-server", "--out", "/proc/tarsel-demo"}, {}, "output folder"},
        {"library does not load", {"demo", "--quick", "--no-config-server", "--lib", "/nonexistent/libtarsel.so", "--out", out}, {}, "cannot load"},
        {"unknown option", {"demo", "--fast"}, {}, "unknown option"},
        {"a picture format it does not write", {"screenshot", "--window", "1", "-o", out + "/x.gif"}, {{"DISPLAY", display}}, "writes .jpg, .jpeg or .png"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.args, c.env);
        EXPECT_NE(run.status, 0);
        // The test reads a status of 128 or more as a death by signal, not an ordinary failing
        // exit.
        EXPECT_LT(run.status, 128) << "killed by a signal";
        ASSERT_FALSE(run.err.empty());
        // The first newline is the last character, so stderr is exactly one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("tarsel-host: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// The library's DEBUG lines (each capture's steps, the X11 copy in its own
// words) are written only when the host's environment asks for them.
TEST_F(HostToolErrors, DebugLinesOnlyWhenTheEnvironmentAsks) {
    const GreenGame green(*s_x);
    const tarsel_test::TestWindow& game = green.window;
    const std::string path = TempFolder("tarsel-debug") + "/shot.jpg";
    const std::vector<std::string> args = {"screenshot", "--window", std::to_string(game.Id()),
                                           "-o", path};
    // The window is captured once per level. Only the two spellings of debug may add the DEBUG
    // lines, and the empty value and info must add none.
    for (const char* level : {"", "info", "debug", "DEBUG"}) {
        SCOPED_TRACE(level);
        const ToolRun run =
            RunTool(args, {{"DISPLAY", s_x->Display()}, {"TARSEL_LOG_LEVEL", level}});
        ASSERT_EQ(run.status, 0) << run.err;
        const bool debug = std::string(level) == "debug" || std::string(level) == "DEBUG";
        EXPECT_EQ(
            run.out.find("[DEBUG] [ScreenCapturer] CaptureWindow: enter") != std::string::npos,
            debug)
            << run.out;
        // The copy line must give the window's 200x120 size and name the root window as its
        // source. The text after "by " is not checked.
        EXPECT_EQ(run.out.find("[DEBUG] [ScreenCapturer] CaptureWindow: copied 200x120 from "
                               "the root window by ") != std::string::npos,
                  debug)
            << run.out;
        // At every level, the capture must be described in X11 terms only, and no output may
        // mention BitBlt.
        EXPECT_EQ(run.out.find("BitBlt"), std::string::npos) << run.out;
    }
}

// A screenshot is written in the format its name asks for: the library's
// JPEG as it is, or the same picture as PNG.
TEST_F(HostToolErrors, ScreenshotWritesTheFormatItsNameAsks) {
    const GreenGame green(*s_x);
    const tarsel_test::TestWindow& game = green.window;
    const std::string out = TempFolder("tarsel-shots");
    // Each file name is paired with whether its file must be PNG. The pairs show that the
    // extension is matched without regard to case.
    const std::pair<const char*, bool> names[] = {
        {"shot.jpg", false}, {"shot.JPEG", false}, {"shot.png", true}, {"shot.PNG", true}};
    for (const auto& [name, png] : names) {
        SCOPED_TRACE(name);
        const std::string path = out + "/" + name;
        const ToolRun run =
            RunTool({"screenshot", "--window", std::to_string(game.Id()), "-o", path},
                    {{"DISPLAY", s_x->Display()}});
        ASSERT_EQ(run.status, 0) << run.err;
        tarsel::CapturedFrame picture;
        std::string error;
        ASSERT_TRUE(tarsel_host::LoadPicture(path, picture, error)) << error;
        EXPECT_EQ(picture.width, 200);
        EXPECT_EQ(picture.height, 120);
        // Pixels are three bytes each, stored row by row. So (60*200+100)*3 is the offset of
        // column 100 in row 60, the centre of the 200x120 window.
        const uint8_t* centre = &picture.pixels[(60u * 200u + 100u) * 3u];
        EXPECT_LT(centre[0], 0x20);  // blue, green, red
        EXPECT_GT(centre[1], 0xE0);
        EXPECT_LT(centre[2], 0x20);
        // The file must start with the PNG or the JPEG signature, whichever its name asked for.
        const std::string magic = png ? "\x89PNG" : "\xFF\xD8\xFF";
        EXPECT_EQ(ReadAll(path).compare(0, magic.size(), magic), 0);
    }
    // Nothing left beside them.
    size_t files = 0;
    // The folder must hold exactly the four pictures, with no leftover name containing .part.
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4u);
}

// The doctor says what it sees of the window manager: one that runs but has
// activated nothing yet, then one that has.
TEST_F(HostToolErrors, DoctorSaysWhatItSawOfTheWindowManager) {
    // DISPLAY is set in this process so the TestDisplay below connects to the suite's server.
    setenv("DISPLAY", s_x->Display().c_str(), 1);
    tarsel_test::TestDisplay display;
    tarsel_test::TestWindow game(display, 10, 10, 100, 80, 0x0000FF);
    xcb_connection_t* c = display.Get();
    // Looks up an atom by name and blocks until the reply arrives. xcb allocates the reply, and it
    // is freed here once its value is copied.
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    // What a window manager sets up when it starts: its check window, named.
    const xcb_window_t manager = xcb_generate_id(c);
    // A 1x1 input-only window is named with the six bytes of "testwm" in UTF-8. The root's
    // _NET_SUPPORTING_WM_CHECK then points to that window, and this is where the doctor reads the
    // manager's name.
    xcb_create_window(c, 0, manager, display.Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, manager, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, 6, "testwm");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, display.Root(), atom("_NET_SUPPORTING_WM_CHECK"),
                        XCB_ATOM_WINDOW, 32, 1, &manager);
    // Sync flushes the requests so the properties exist before the tool, a separate process, reads
    // them.
    display.Sync();
    // The proxy keeps the doctor's configuration check local, as in
    // DoctorSaysWhatWorksAndWhatDoesNot.
    const std::map<std::string, std::string> env = {{"DISPLAY", s_x->Display()},
                                                    {"https_proxy", "http://127.0.0.1:9"}};
    ToolRun run = RunTool({"doctor"}, env);
    EXPECT_NE(run.out.find("the window manager (testwm) runs but has not published an active "
                           "window yet"),
              std::string::npos)
        << run.out;
    // Publishing _NET_ACTIVE_WINDOW on the root changes the report. The doctor must then give the
    // window id in lowercase hex after 0x, as %x writes it.
    const xcb_window_t active = game.Id();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, display.Root(), atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &active);
    display.Sync();
    run = RunTool({"doctor"}, env);
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", active);
    EXPECT_NE(run.out.find(std::string("the window manager (testwm) publishes the active window "
                                       "(_NET_ACTIVE_WINDOW), now ") +
                           id),
              std::string::npos)
        << run.out;
    // The properties and the check window are removed so the suite's shared server no longer looks
    // managed to later tests.
    xcb_delete_property(c, display.Root(), atom("_NET_ACTIVE_WINDOW"));
    xcb_delete_property(c, display.Root(), atom("_NET_SUPPORTING_WM_CHECK"));
    xcb_destroy_window(c, manager);
    display.Sync();
}

// The doctor on displays it can and cannot capture from. The configuration
// server is out of reach (a proxy on a closed port), so that check fails fast.
TEST(HostTool, DoctorSaysWhatWorksAndWhatDoesNot) {
    const std::map<std::string, std::string> noServer = {{"https_proxy", "http://127.0.0.1:9"}};
    // Each depth gets its own 640x480 server. At 24 bits, capture is expected to work; at 8 bits,
    // both the pixel format and the capture are expected to fail.
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        tarsel_test::XvfbServer x;
        ASSERT_TRUE(x.Start(640, 480, depth)) << x.Error();
        setenv("DISPLAY", x.Display().c_str(), 1);
        tarsel_test::TestDisplay display;
        tarsel_test::TestWindow game(display, 10, 10, 320, 200, 0x0000FF);
        game.Focus();
        std::map<std::string, std::string> env = noServer;
        env["DISPLAY"] = x.Display();
        const ToolRun run = RunTool({"doctor", "--window", std::to_string(game.Id())}, env);
        EXPECT_NE(run.out.find("windows are read from the screen"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("model          ok"), std::string::npos) << run.out;
        // A server out of reach is a warning naming the host it tried and why.
        EXPECT_NE(run.out.find("config server  WARN     " TARSEL_CONFIG_HOST_PRODUCTION
                               ": not reached through the proxy http://127.0.0.1:9"),
                  std::string::npos)
            << run.out;
        // The single warning counted here is the unreachable configuration server.
        if (depth == 24) {
            // Capture and classification work: nothing stops the monitor.
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("pixel format   ok"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("test capture   ok       320x200"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("everything the library needs works here (1 warning(s))"),
                      std::string::npos)
                << run.out;
            // This server runs no window manager, yet the foreground check still passes.
            EXPECT_NE(run.out.find("foreground     ok       no window manager runs"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("all black"), std::string::npos) << run.out;
            // A window that shows nothing but black is named, with what to do.
            game.Fill(0x000000);
            // Sync makes the black fill visible before the second run. An all-black capture is
            // only a warning, so the status stays 0.
            display.Sync();
            const ToolRun black = RunTool({"doctor", "--window", std::to_string(game.Id())}, env);
            EXPECT_EQ(black.status, 0) << black.out << black.err;
            EXPECT_NE(black.out.find("test capture   WARN     the capture is all black"),
                      std::string::npos)
                << black.out;
        } else {
            // At depth 8 the doctor exits with 1. Both checks report PROBLEM, and the capture line
            // carries the library's code and reason as printed.
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.out.find("pixel format   PROBLEM"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("test capture   PROBLEM  -3 Capture failed: empty frame; "
                                   "[ScreenCapturer] Capture unavailable: pixels of depth 8"),
                      std::string::npos)
                << run.out;
        }
    }
    // With DISPLAY empty and WAYLAND_DISPLAY set, the doctor must exit with 1 and name the Wayland
    // limit.
    const ToolRun wayland =
        RunTool({"doctor"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(wayland.status, 1);
    EXPECT_NE(wayland.out.find("native Wayland windows cannot be captured"), std::string::npos)
        << wayland.out;
}

}  // namespace
