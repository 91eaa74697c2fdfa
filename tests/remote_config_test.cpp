// Reading the configuration answer and the debug profile, and applying it.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config_servers.h"
#include "config/ini_reader.h"
#include "config/remote_config.h"
#include "service/tuning.h"
#include "service/tuning_fetch.h"
#include "support/log_capture.h"
#include "log/texts.h"

namespace {

using tarsel::ParseRemoteConfig;
using tarsel::RemoteConfig;
using tarsel_test::LogLine;

// The lowest int32_t value, written as -2147483647 - 1 because the literal 2147483648 does not fit
// in int. This is what the parser yields for numbers outside 32 bits.
constexpr int32_t kMin = -2147483647 - 1;

TEST(ParseRemoteConfig, TheBodiesTable) {
    // Rows whose keys are absent expect the record's defaults: 5 for each number and an empty
    // resolution. Bodies that are null, an array or a scalar are valid with those defaults, while
    // not-JSON and empty bodies are invalid.
    struct Case {
        const char* name;
        std::string body;
        bool valid;
        // Worked rows: 7.9 gives 7 and -7.9 gives -7, truncated toward zero. 2147483648 keeps its
        // low 32 bits as kMin, and 4294967289 (2^32 - 7) gives -7. Values beyond 32 bits, and
        // 3e10, give kMin.
        int32_t interval, forward, backward;
        std::string resolution;
        // clang-format off
    } cases[] = {
        {"all keys", R"({"result":{"error_code":0},"interval":10,"resolution":"720p","forward_windows":3,"backward_windows":4})",
         true, 10, 3, 4, "720p"},
        {"error code", R"({"result":{"error_code":1001},"interval":10})", false, 5, 5, 5, ""},
        {"only interval", R"({"interval":10})", true, 10, 5, 5, ""},
        {"string interval", R"({"interval":"10"})", true, 0, 5, 5, ""},
        {"fraction", R"({"interval":7.9,"forward_windows":-7.9})", true, 7, -7, 5, ""},
        {"exponent", R"({"interval":1e3})", true, 1000, 5, 5, ""},
        {"numeric resolution", R"({"resolution":1080})", true, 5, 5, 5, ""},
        {"boolean values", R"({"interval":true,"forward_windows":false,"resolution":true})", true, 1, 0, 5, "true"},
        {"string error code", R"({"result":{"error_code":"5"},"interval":2})", true, 2, 5, 5, ""},
        {"true error code", R"({"result":{"error_code":true}})", false, 5, 5, 5, ""},
        {"fractional error code", R"({"result":{"error_code":0.5}})", true, 5, 5, 5, ""},
        {"null", "null", true, 5, 5, 5, ""},
        {"empty array", "[]", true, 5, 5, 5, ""},
        {"not JSON", "<html>", false, 5, 5, 5, ""},
        {"empty", "", false, 5, 5, 5, ""},
        {"comments", "// tuning\n{\"interval\": /* s */ 3}", true, 3, 5, 5, ""},
        {"scalar result", R"({"result":7,"interval":4})", true, 4, 5, 5, ""},
        {"array result", R"({"result":[],"interval":4})", true, 4, 5, 5, ""},
        {"scalar top level", "42", true, 5, 5, 5, ""},
        {"string top level", "\"interval\"", true, 5, 5, 5, ""},
        {"low 32 bits", R"({"interval":2147483648,"forward_windows":4294967289})", true, kMin, -7, 5, ""},
        {"too large", R"({"interval":4294967290,"forward_windows":-2147483649,"backward_windows":99999999999999999999})",
         true, kMin, kMin, kMin, ""},
        {"large real", R"({"interval":3e10})", true, kMin, 5, 5, ""},
        {"object and array values", R"({"interval":{},"forward_windows":[1],"backward_windows":null})", true, 0, 0, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each field is checked separately, so a failure names both the row and the member.
        const RemoteConfig config = ParseRemoteConfig(c.body);
        EXPECT_EQ(config.valid, c.valid);
        EXPECT_EQ(config.interval, c.interval);
        EXPECT_EQ(config.forwardWindows, c.forward);
        EXPECT_EQ(config.backwardWindows, c.backward);
        EXPECT_EQ(config.resolution, c.resolution);
    }
}

// Both bodies nest 5000 levels or more; the parse must return invalid instead of overflowing the
// stack.
TEST(ParseRemoteConfig, DeepNestingIsAFailedParseNotACrash) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(ParseRemoteConfig(deep).valid);
    const std::string deepObject =
        "{\"interval\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_FALSE(ParseRemoteConfig(deepObject).valid);
}

class IniReader : public ::testing::Test {
protected:
    // Every call writes to the same temporary path and overwrites the text of the call before.
    std::string Write(const std::string& text) {
        const std::string path = ::testing::TempDir() + "tarsel-profile.ini";
        // Binary mode keeps the \r\n as written, so the reader's handling of CR is what gets
        // tested.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The default is 7, returned when the key is commented out, missing, or only found in a second
// section of the same name. A value is read as its leading integer: "12abc" gives 12, and "abc" or
// an empty value gives 0.
TEST_F(IniReader, ReadsLikeTheProfileFunctions) {
    struct Case {
        const char* name;
        std::string text;
        int value;
        // clang-format off
    } cases[] = {
        {"plain", "[Gloamkit]\nServerMode=2\n", 2},
        {"case and blanks", "  [gloamKIT]  \r\n  servermode  =  1  \r\n", 1},
        {"negative", "[Gloamkit]\nServerMode=-1\n", -1},
        {"leading integer", "[Gloamkit]\nServerMode=12abc\n", 12},
        {"no digits", "[Gloamkit]\nServerMode=abc\n", 0},
        {"empty value", "[Gloamkit]\nServerMode=\n", 0},
        {"comment", "[Gloamkit]\n;ServerMode=2\n", 7},
        {"other section", "[Other]\nServerMode=2\n[Gloamkit]\nMode=1\n", 7},
        {"missing section", "ServerMode=2\n", 7},
        {"first key wins", "[Gloamkit]\nServerMode=1\nServerMode=2\n", 1},
        {"only in a second section of the name", "[Gloamkit]\nMode=1\n[Gloamkit]\nServerMode=2\n", 7},
        {"empty file", "", 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The arguments are the path, section, key and default.
        EXPECT_EQ(tarsel::ReadIniInt(Write(c.text), "Gloamkit", "ServerMode", 7), c.value)
            << c.name;
    }
    // A file that does not exist gives the default.
    EXPECT_EQ(tarsel::ReadIniInt(::testing::TempDir() + "no-such-profile.ini", "Gloamkit",
                                 "ServerMode", 7),
              7);
}

// Mode 1 selects the QA host and mode 2 the test host; every other value, including 3 and -1,
// falls back to production.
TEST(ConfigServers, ModeSelectsTheServer) {
    const std::string path = "/api/v1/ludora.vessel.game.Gloamsight/PushConfig";
    EXPECT_EQ(tarsel::ConfigUrlForMode(1), "https://config-qa.tarsel.example" + path);
    EXPECT_EQ(tarsel::ConfigUrlForMode(2), "https://config-test.tarsel.example" + path);
    for (int mode : {0, 3, -1}) {
        EXPECT_EQ(tarsel::ConfigUrlForMode(mode), "https://config.tarsel.example" + path) << mode;
    }
}

// Keeps the start's apply, for the test to call with each answer.
struct HeldAnswer final : tarsel::TuningSource {
    // Fetch only keeps the callback, so the test decides when each answer arrives and what it
    // holds.
    void Fetch(Apply given) override { apply = std::move(given); }
    Apply apply;
};

TEST(ApplyRemoteConfig, AValidAnswerSetsAllFourWithFiveLines) {
    tarsel::Tuning tuning;
    auto source = std::make_unique<HeldAnswer>();
    HeldAnswer& answer = *source;
    // The fetch owns the source; the answer reference stays valid only as long as the fetch lives.
    tarsel::TuningFetch fetch(tuning, std::move(source));
    // Start hands the apply callback to the held source.
    fetch.Start();
    tarsel_test::LogCapture log;
    // Four values unlike the defaults and unlike one another: each must land
    // in its own member.
    answer.apply(ParseRemoteConfig(
        R"({"result":{"error_code":0},"interval":7,"resolution":"720p","forward_windows":3,"backward_windows":4})"));
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::ConfigInterval(7)},
                                                 {1, tarsel::texts::ConfigResolution("720p")},
                                                 {1, tarsel::texts::ConfigForward(3)},
                                                 {1, tarsel::texts::ConfigBackward(4)},
                                                 {1, tarsel::texts::kConfigDone}}));
    EXPECT_EQ(tuning.CaptureInterval(), 7);
    EXPECT_EQ(tuning.Resolution(), "720p");
    EXPECT_EQ(tuning.ForwardWindows(), 3);
    EXPECT_EQ(tuning.BackwardWindows(), 4);

    // Keys that are missing take the record's defaults.
    log.Clear();
    // These values differ from the defaults, so the 5s expected below prove that the missing keys
    // were written back rather than left alone.
    tuning.SetCaptureInterval(9);
    tuning.SetForwardWindows(8);
    answer.apply(ParseRemoteConfig(R"({"interval":10})"));
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::ConfigInterval(10)},
                                                 {1, tarsel::texts::ConfigResolution("")},
                                                 {1, tarsel::texts::ConfigForward(5)},
                                                 {1, tarsel::texts::ConfigBackward(5)},
                                                 {1, tarsel::texts::kConfigDone}}));
    EXPECT_EQ(tuning.CaptureInterval(), 10);
    EXPECT_EQ(tuning.ForwardWindows(), 5);
    EXPECT_EQ(tuning.BackwardWindows(), 5);
    EXPECT_EQ(tuning.Resolution(), "");

    log.Clear();
    tuning.SetCaptureInterval(3);
    // A default-constructed record is invalid. It logs only the failure line and leaves the
    // interval at 3.
    answer.apply(RemoteConfig());
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{3, tarsel::texts::kConfigFailed}}));
    EXPECT_EQ(tuning.CaptureInterval(), 3);
}

}  // namespace
