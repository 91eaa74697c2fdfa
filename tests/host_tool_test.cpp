// tarsel-host as a user runs it: the quick demo's output folder, and the
// one-line errors of bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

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

ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, int limitSeconds = 120) {
    return tarsel_test::RunTool(TARSEL_HOST_TOOL, args, env, limitSeconds);
}

TEST(HostTool, QuickDemoLeavesAContactSheetOfEveryDelivery) {
    const std::string out = TempFolder("tarsel-demo");
    const ToolRun run = RunTool({"demo", "--quick", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find(tarsel::texts::kConfigDone), std::string::npos) << run.out;

    Json::Value index;
    ASSERT_TRUE(Json::Reader().parse(ReadAll(out + "/index.json"), index)) << "index.json";
    std::map<std::string, int> kinds;
    for (const Json::Value& item : index) {
        const std::string kind = item["kind"].asString();
        ++kinds[kind];
        const std::string bytes = ReadAll(out + "/" + item["file"].asString());
        const auto decoded =
            tarsel_test::DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(decoded.ok) << item["file"].asString();
        // The middle of the picture shows the scene's colour: red is the boss scene.
        const uint32_t colour =
            tarsel_test::SnapToPrimary(decoded.At(decoded.width / 4, decoded.height / 2));
        if (kind == "screenshot") {
            EXPECT_EQ(colour, 0x0000FFu);
            EXPECT_EQ(item["width"].asInt(), 640);
        } else {
            EXPECT_EQ(colour, item["classId"].asUInt() == 1 ? 0xFF0000u : 0x0000FFu)
                << item["file"].asString();
        }
    }
    EXPECT_EQ(kinds["screenshot"], 1);
    EXPECT_GE(kinds["forward"], 1);
    EXPECT_EQ(kinds["backward"], 3);
    EXPECT_GE(kinds["speech"], 1);

    const std::string html = ReadAll(out + "/index.html");
    size_t links = 0;
    for (size_t at = html.find("src=\""); at != std::string::npos;
         at = html.find("src=\"", at + 1)) {
        const size_t end = html.find('"', at + 5);
        const std::string file = html.substr(at + 5, end - at - 5);
        EXPECT_TRUE(std::ifstream(out + "/" + file).good()) << file;
        ++links;
    }
    EXPECT_EQ(links, index.size());
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

class HostToolErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = std::make_unique<tarsel_test::XvfbServer>();
        ASSERT_TRUE(s_x->Start()) << s_x->Error();
    }
    static void TearDownTestSuite() { s_x.reset(); }
    static std::unique_ptr<tarsel_test::XvfbServer> s_x;
};
std::unique_ptr<tarsel_test::XvfbServer> HostToolErrors::s_x;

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
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.args, c.env);
        EXPECT_NE(run.status, 0);
        EXPECT_LT(run.status, 128) << "killed by a signal";
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("tarsel-host: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// The doctor on displays it can and cannot capture from. The configuration
// server is out of reach (a proxy on a closed port), so that check fails fast.
TEST(HostTool, DoctorSaysWhatWorksAndWhatDoesNot) {
    const std::map<std::string, std::string> noServer = {{"https_proxy", "http://127.0.0.1:9"}};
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
        if (depth == 24) {
            // Capture and classification work: nothing stops the monitor.
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("pixel format   ok"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("test capture   ok       320x200"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("everything the library needs works here (1 warning(s))"),
                      std::string::npos)
                << run.out;
        } else {
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.out.find("pixel format   PROBLEM"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("test capture   PROBLEM  -3 Capture failed: empty frame; "
                                   "[ScreenCapturer] Capture unavailable: pixels of depth 8"),
                      std::string::npos)
                << run.out;
        }
    }
    const ToolRun wayland =
        RunTool({"doctor"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(wayland.status, 1);
    EXPECT_NE(wayland.out.find("native Wayland windows cannot be captured"), std::string::npos)
        << wayland.out;
}

}  // namespace
