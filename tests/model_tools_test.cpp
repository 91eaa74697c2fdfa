// The model makers' tools of tarsel-host: a session recorded from a real
// window, classified against its labels and against a labelled folder, and
// replayed through the library's scene history; the model input they make
// is the live pass's, bit for bit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "image/frame_ops.h"
#include "classifier/scene_classifier.h"
#include "log/texts.h"
#include "picture_files.h"
#include "support/jpeg_decode.h"
#include "support/test_window.h"
#include "support/tool_run.h"
#include "support/xvfb_server.h"

namespace {

using tarsel_test::ReadAll;
using tarsel_test::TempFolder;
using tarsel_test::ToolRun;

// Solid stores these low byte first, so 0xRRGGBB lands in a frame as blue, green, red; kRed gives
// the bytes 0x00, 0x00, 0xFF for each pixel.
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// Joins a model file name onto the folder named by the TARSEL_MODEL_DIR macro; the file need not
// exist, as the no-such-model case below relies on.
std::string Model(const char* name) {
    return std::string(TARSEL_MODEL_DIR) + "/" + name;
}

// Runs the host tool binary named by TARSEL_HOST_TOOL with these arguments and extra environment,
// and returns its status and both output streams.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
    return tarsel_test::RunTool(TARSEL_HOST_TOOL, args, env);
}

// A line that does not parse is dropped, not reported, so polling a frames.jsonl that the recorder
// is still writing counts only complete lines; blank lines are dropped the same way.
std::vector<Json::Value> JsonLines(const std::string& path) {
    std::vector<Json::Value> lines;
    std::istringstream in(ReadAll(path));
    for (std::string text; std::getline(in, text);) {
        Json::Value line;
        if (Json::Reader().parse(text, line)) lines.push_back(line);
    }
    return lines;
}

// TARSEL_TEST_RECORDING_OUT/name, made anew, when that is set (to keep a
// session and the tools' answers for scripts/test-windows to compare with
// what the Windows tools make of them), else a new temporary folder.
std::string KeptFolder(const char* name) {
    // An empty value counts as unset, so a stray empty variable still gives a throwaway folder.
    const char* kept = std::getenv("TARSEL_TEST_RECORDING_OUT");
    if (kept == nullptr || *kept == '\0') return TempFolder(name);
    // Whatever an earlier run left under the kept name is removed first, so the tools never
    // continue an old session or mix old reports with new ones.
    const std::filesystem::path folder = std::filesystem::path(kept) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

Json::Value JsonFile(const std::string& path) {
    // EXPECT rather than ASSERT: an unreadable file fails the test but returns a null value, so
    // the lookups that follow fail on their own instead of aborting the helper.
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(ReadAll(path), value)) << path;
    return value;
}

// A picture with detail in every channel: gradients, text-like stripes and
// noise, so a swapped channel or an off-by-one row shows.
tarsel::CapturedFrame Detailed(int width, int height) {
    tarsel::CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    frame.pixels.resize(static_cast<size_t>(width) * height * 3);
    // A fixed seed makes the noise channel the same on every run, so a failure reproduces exactly.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Channel 0 is a left-to-right ramp; at width 333, x = 332 gives 332 * 255 / 333 =
            // 254.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            // Channel 1 alternates every three rows between 220 and 30: rows 0 to 2 get 30, rows 3
            // to 5 get 220, so a shifted row shows as a changed value.
            p[1] = static_cast<uint8_t>((y / 3) % 2 ? 220 : 30);
            p[2] = static_cast<uint8_t>(random() & 0xFF);
        }
    }
    return frame;
}

tarsel::CapturedFrame Solid(uint32_t rgb, int width = 96, int height = 64) {
    tarsel::CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    // Each pixel gets the low, middle and high byte of rgb in that order, matching the blue-first
    // layout that SaveJpeg's parameter name expects.
    for (int i = 0; i < width * height; ++i) {
        frame.pixels.push_back(static_cast<uint8_t>(rgb));
        frame.pixels.push_back(static_cast<uint8_t>(rgb >> 8));
        frame.pixels.push_back(static_cast<uint8_t>(rgb >> 16));
    }
    return frame;
}

void SaveJpeg(const std::string& path, const tarsel::CapturedFrame& bgr) {
    // The library only hands out JPEG as base64 text, so it is decoded back to bytes before
    // writing.
    const std::vector<uint8_t> jpeg = tarsel_test::Base64Decode(tarsel::EncodeJpegBase64(bgr));
    ASSERT_TRUE(tarsel_host::WriteBytes(path, jpeg.data(), jpeg.size())) << path;
}

// What classify and replay read from a file is what the live pass makes of
// the same picture: the frame itself, and the model input to the last bit.
TEST(ModelTools, TheModelInputOfAPictureFileIsTheLivePasssOwn) {
    const std::string folder = TempFolder("tarsel-input");
    // 333 by 217 is neither square nor a multiple of 256, so the square and scaling steps have
    // real work to do.
    const tarsel::CapturedFrame live = Detailed(333, 217);
    const std::vector<float> liveInput = tarsel::PreprocessFrame(live);
    // 3 * 256 * 256 = 196608 values, the size the model input has for any frame size.
    ASSERT_EQ(liveInput.size(), 3u * 256 * 256);

    // PNG is lossless, so the pixels read back must equal the originals byte for byte, and with
    // them the model input.
    ASSERT_TRUE(tarsel_host::SavePng(folder + "/frame.png", live));
    tarsel::CapturedFrame loaded;
    std::string error;
    ASSERT_TRUE(tarsel_host::LoadPicture(folder + "/frame.png", loaded, error)) << error;
    EXPECT_EQ(loaded.pixels, live.pixels);
    EXPECT_EQ(tarsel::PreprocessFrame(loaded), liveInput);

    // The model's own picture as record saves it, read back as replay does.
    tarsel::CapturedFrame square;
    // Splitting the pass into squaring and then normalising must give exactly PreprocessFrame's
    // result, even with a PNG round trip of the square in between; loaded is reused as the output
    // here.
    tarsel::ClassifierSquareInto(live, square);
    ASSERT_TRUE(tarsel_host::SavePng(folder + "/square.png", square));
    ASSERT_TRUE(tarsel_host::LoadPicture(folder + "/square.png", loaded, error)) << error;
    std::vector<float> input;
    tarsel::NormaliseSquareInto(loaded, input);
    EXPECT_EQ(input, liveInput);
}

class ModelToolsOnADisplay : public ::testing::Test {
protected:
    // One virtual X server serves the whole suite; DISPLAY is set in this process too, so the
    // test's own windows and the tools it starts use the same server.
    static void SetUpTestSuite() {
        s_x = std::make_unique<tarsel_test::XvfbServer>();
        ASSERT_TRUE(s_x->Start()) << s_x->Error();
        setenv("DISPLAY", s_x->Display().c_str(), 1);
    }
    // Resetting the pointer destroys the server object once all tests of the suite have run.
    static void TearDownTestSuite() { s_x.reset(); }
    static std::unique_ptr<tarsel_test::XvfbServer> s_x;
};
std::unique_ptr<tarsel_test::XvfbServer> ModelToolsOnADisplay::s_x;

// A blue, red, blue session recorded from a window; classified against the
// label it was recorded with; replayed into the deliveries of the live rule:
// the forward batch ends with the switching frame, which comes again as the
// first backward frame.
TEST_F(ModelToolsOnADisplay, RecordClassifyAndReplayABossSequence) {
    tarsel_test::TestDisplay display;
    ASSERT_TRUE(display.Ok());
    // A 320 by 240 window filled blue; the recorded JPEG width and centre pixel checked below
    // follow from this size.
    tarsel_test::TestWindow game(display, 20, 20, 320, 240, kBlue);
    game.Focus();
    // Sync waits until the server has handled the focus and drawing, so the first captured frame
    // already shows blue.
    display.Sync();
    const std::string recorded = KeptFolder("session");
    // One frame every 0.1 s, twelve in all, each classified by the colour model and tagged with
    // label 0; the recorder runs alongside while the loop below repaints the window.
    tarsel_test::RunningTool record(
        TARSEL_HOST_TOOL,
        {"record", "--window", std::to_string(game.Id()), "--every", "0.1", "--count", "12",
         "--out", recorded, "--model", Model("colour.onnx"), "--label", "0"},
        {{"DISPLAY", s_x->Display()}});
    // Red from the fifth frame on, blue again from the ninth.
    for (auto [after, colour] : {std::pair<size_t, uint32_t>{4, kRed}, {8, kBlue}}) {
        // If the recorder stalls, the wait gives up after 30 s and paints anyway, so the test
        // fails on its checks instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (JsonLines(recorded + "/frames.jsonl").size() < after &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        game.Fill(colour);
        display.Sync();
    }
    const ToolRun recordRun = record.Wait();
    ASSERT_EQ(recordRun.status, 0) << recordRun.err << recordRun.out;
    EXPECT_NE(recordRun.out.find("12 frames saved"), std::string::npos) << recordRun.out;
    // The rate is reported once there are two frames, and never above the pace
    // asked for (600 a minute) by more than the timer's slack.
    EXPECT_EQ(recordRun.out.rfind("1 frame(s) saved\n", 0), 0u) << recordRun.out;
    // Each rate follows the eight characters of " saved, "; one frame per 0.1 s is 600 a minute,
    // and 700 leaves room for timer slack.
    for (size_t at = recordRun.out.find(" saved, "); at != std::string::npos;
         at = recordRun.out.find(" saved, ", at + 1)) {
        EXPECT_LT(std::strtod(recordRun.out.c_str() + at + 8, nullptr), 700.0) << recordRun.out;
    }

    const std::vector<Json::Value> lines = JsonLines(recorded + "/frames.jsonl");
    ASSERT_EQ(lines.size(), 12u);
    std::vector<int> classes;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const Json::Value& line = lines[i];
        // Frame numbers start at 1 and rise by one, so frame n is lines[n - 1], the indexing
        // replay checks rely on later.
        EXPECT_EQ(line["frame"].asInt(), static_cast<int>(i) + 1);
        EXPECT_EQ(line["width"].asInt(), 320);
        EXPECT_EQ(line["label"].asString(), "0");
        if (i > 0) {
            EXPECT_GT(line["time"].asUInt64(), lines[i - 1]["time"].asUInt64());
        }
        const int classId = line["classId"].asInt();
        classes.push_back(classId);
        const std::string jpegBytes = ReadAll(recorded + "/" + line["file"].asString());
        const auto jpeg =
            tarsel_test::DecodeJpeg(std::vector<uint8_t>(jpegBytes.begin(), jpegBytes.end()));
        ASSERT_TRUE(jpeg.ok);
        EXPECT_EQ(jpeg.width, 320);
        // SnapToPrimary rounds the JPEG centre pixel to a pure colour, since JPEG does not keep
        // exact values; class 1 must be red and every other class blue.
        EXPECT_EQ(tarsel_test::SnapToPrimary(jpeg.At(160, 120)), classId == 1 ? kRed : kBlue);
        tarsel::CapturedFrame square;
        std::string error;
        // The input file is the square the model saw, always 256 by 256 whatever the window size.
        ASSERT_TRUE(
            tarsel_host::LoadPicture(recorded + "/" + line["input"].asString(), square, error))
            << error;
        EXPECT_EQ(square.width, 256);
        EXPECT_EQ(square.height, 256);
    }
    // Blue, then red, then blue: one switch into the boss scene.
    const auto firstRed = std::find(classes.begin(), classes.end(), 1);
    ASSERT_NE(firstRed, classes.end());
    // s is 1-based; painting red waits for four logged lines, so the first red frame is frame 4 or
    // later, which keeps s - 2 a valid frame for the replay check.
    const int s = static_cast<int>(firstRed - classes.begin()) + 1;  // its frame number
    ASSERT_GE(s, 4);
    const auto backToBlue = std::find(firstRed, classes.end(), 0);
    ASSERT_NE(backToBlue, classes.end());
    // Two red frames at least guarantee that s + 1 is still a boss frame, which the second
    // backward delivery expects.
    ASSERT_GE(backToBlue - firstRed, 2) << "two red frames at least";
    const int reds = static_cast<int>(std::count(classes.begin(), classes.end(), 1));

    // Measured against the recorded label: every red frame is a miss.
    const std::string report = KeptFolder("classify");
    // Every picture is labelled 0, so row 0 of the confusion matrix holds all twelve: 12 - reds
    // predicted 0 and reds predicted 1, and row 1 stays zero.
    const ToolRun classify = RunTool({"classify", "--model", Model("colour.onnx"), "--json",
                                      report + "/r.json", "--html", report + "/r.html", recorded});
    ASSERT_EQ(classify.status, 0) << classify.err << classify.out;
    const Json::Value result = JsonFile(report + "/r.json");
    EXPECT_EQ(result["pictures"].size(), 12u);
    Json::Value matrix;
    ASSERT_TRUE(Json::Reader().parse(
        "[[" + std::to_string(12 - reds) + "," + std::to_string(reds) + "],[0,0]]", matrix));
    EXPECT_EQ(result["confusion"], matrix);
    // No picture labelled otherwise is predicted 0, so precision for class 0 is exactly 1 whatever
    // the number of reds.
    EXPECT_EQ(result["perClass"][0]["precision"].asDouble(), 1.0);
    // The same labels for the stored JPEGs, named one by one, from the log.
    std::vector<std::string> byName = {
        "classify", "--model",         Model("colour.onnx"), "--labels", recorded + "/frames.jsonl",
        "--json",   report + "/n.json"};
    for (const Json::Value& line : lines)
        byName.push_back(recorded + "/" + line["file"].asString());
    const ToolRun named = RunTool(byName);
    ASSERT_EQ(named.status, 0) << named.err << named.out;
    EXPECT_EQ(JsonFile(report + "/n.json")["confusion"], matrix);
    // Recall for class 0 is the share of label-0 pictures predicted 0, for example 9 / 12 when
    // three frames are red.
    EXPECT_NEAR(result["perClass"][0]["recall"].asDouble(), (12.0 - reds) / 12.0, 1e-9);
    // The report must not contain a script tag.
    EXPECT_EQ(ReadAll(report + "/r.html").find("<script"), std::string::npos);

    // The deliveries a host would have received.
    const std::string out = KeptFolder("replay");
    // With three forward and two backward frames the deliveries are the three frames up to and
    // including the switch, then the switch again and the one after it.
    const ToolRun replay = RunTool({"replay", "--model", Model("colour.onnx"), "--frames", recorded,
                                    "--forward", "3", "--backward", "2", "--out", out});
    ASSERT_EQ(replay.status, 0) << replay.err << replay.out;
    const Json::Value index = JsonFile(out + "/index.json");
    std::vector<std::pair<std::string, int>> deliveries;  // kind, recorded frame
    for (const Json::Value& item : index) {
        deliveries.emplace_back(item["kind"].asString(), item["source"].asInt());
        // Only the forward delivery of frame s carries the switch flag; the backward copy of the
        // same frame does not.
        EXPECT_EQ(item["switch"].asBool(), item["kind"] == "forward" && item["source"] == s);
        // The very bytes the monitor stored.
        const Json::Value& line = lines[static_cast<size_t>(item["source"].asInt() - 1)];
        EXPECT_EQ(ReadAll(out + "/" + item["file"].asString()),
                  ReadAll(recorded + "/" + line["file"].asString()));
    }
    const std::vector<std::pair<std::string, int>> expected = {{"forward", s - 2},
                                                               {"forward", s - 1},
                                                               {"forward", s},
                                                               {"backward", s},
                                                               {"backward", s + 1}};
    EXPECT_EQ(deliveries, expected);
    EXPECT_NE(ReadAll(out + "/index.html").find("switch into the boss scene"), std::string::npos);

    // Speech from before frame 2 to after frame 3, two frames after it, the
    // last four records pulled: the ring's frames 1-4 replace the speech at
    // frame 4, then frame 5; each once.
    const std::string speechOut = TempFolder("tarsel-replay-speech");
    const ToolRun speech =
        RunTool({"replay", "--model", Model("colour.onnx"), "--frames", recorded, "--forward", "4",
                 "--backward", "2", "--speech", "2:3", "--out", speechOut});
    ASSERT_EQ(speech.status, 0) << speech.err << speech.out;
    std::vector<int> spoken;
    for (const Json::Value& item : JsonFile(speechOut + "/index.json")) {
        // Only speech items are collected, in the order index.json lists them.
        if (item["kind"] == "speech") spoken.push_back(item["source"].asInt());
    }
    EXPECT_EQ(spoken, (std::vector<int>{2, 3, 4, 5}));
}

// Ctrl-C ends a recording with every file of the frames it saved complete.
TEST_F(ModelToolsOnADisplay, CtrlCEndsARecordingWithItsFilesComplete) {
    tarsel_test::TestDisplay display;
    ASSERT_TRUE(display.Ok());
    // A red window and no --model, so the lines must carry no class id.
    tarsel_test::TestWindow game(display, 20, 20, 200, 150, kRed);
    game.Focus();
    display.Sync();
    const std::string recorded = TempFolder("tarsel-record-int") + "/session";
    // No --count, so the recorder runs until signalled.
    tarsel_test::RunningTool record(
        TARSEL_HOST_TOOL,
        {"record", "--window", std::to_string(game.Id()), "--every", "0.05", "--out", recorded},
        {{"DISPLAY", s_x->Display()}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (JsonLines(recorded + "/frames.jsonl").size() < 3 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The signal comes once at least three lines exist, so the files of three frames at least must
    // be complete.
    record.Signal(SIGINT);
    const ToolRun run = record.Wait(30);
    // An interrupted recording is a normal end and must exit with status 0.
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Json::Value> lines = JsonLines(recorded + "/frames.jsonl");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(run.out.find(std::to_string(lines.size()) + " frames in "), std::string::npos)
        << run.out;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(recorded)) {
        // Every entry but the log counts, so a half-written or orphan file raises the count.
        files += entry.path().filename() != "frames.jsonl";
    }
    // Each logged frame owns exactly two files, its picture and its model input; any other count
    // means a frame was cut off or left without its line.
    EXPECT_EQ(files, lines.size() * 2) << "a file without its line, or a line without its file";
    for (const Json::Value& line : lines) {
        tarsel::CapturedFrame picture;
        std::string error;
        for (const char* key : {"file", "input"}) {
            EXPECT_TRUE(
                tarsel_host::LoadPicture(recorded + "/" + line[key].asString(), picture, error))
                << line[key].asString() << ": " << error;
        }
        EXPECT_FALSE(line.isMember("classId")) << "no model, no class";
    }
}

// A second recording into a folder continues the first: numbered on after its
// last frame, appended in time order, its files untouched; the whole replays.
TEST_F(ModelToolsOnADisplay, ASecondRecordingIntoAFolderContinuesIt) {
    tarsel_test::TestDisplay display;
    ASSERT_TRUE(display.Ok());
    tarsel_test::TestWindow game(display, 20, 20, 160, 120, kBlue);
    game.Focus();
    display.Sync();
    const std::string recorded = TempFolder("tarsel-record-twice") + "/session";
    // The same arguments serve both runs; only the window colour changes between them.
    const std::vector<std::string> record = {"record",  "--window", std::to_string(game.Id()),
                                             "--every", "0.05",     "--count",
                                             "2",       "--out",    recorded};
    const ToolRun first = RunTool(record, {{"DISPLAY", s_x->Display()}});
    ASSERT_EQ(first.status, 0) << first.err;
    std::map<std::string, std::string> firstFiles;
    for (const auto& entry : std::filesystem::directory_iterator(recorded)) {
        firstFiles[entry.path().filename().string()] = ReadAll(entry.path().string());
    }
    // Two frames give two files each plus frames.jsonl: 2 * 2 + 1 = 5 entries.
    ASSERT_EQ(firstFiles.size(), 5u);

    game.Fill(kRed);
    display.Sync();
    const ToolRun second = RunTool(record, {{"DISPLAY", s_x->Display()}});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("continuing the recording in " + recorded + " after frame 2"),
              std::string::npos)
        << second.out;
    const std::vector<Json::Value> lines = JsonLines(recorded + "/frames.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]["frame"].asInt(), static_cast<int>(i) + 1);
        if (i > 0) {
            // GE rather than GT: the second run starts after the first ends, but its first time
            // may equal the first run's last.
            EXPECT_GE(lines[i]["time"].asUInt64(), lines[i - 1]["time"].asUInt64());
        }
    }
    for (const auto& [name, bytes] : firstFiles) {
        if (name == "frames.jsonl") continue;
        EXPECT_TRUE(ReadAll(recorded + "/" + name) == bytes) << name << " written over";
    }
    // The new log must begin with the old log unchanged, so lines were only appended.
    EXPECT_EQ(ReadAll(recorded + "/frames.jsonl").rfind(firstFiles["frames.jsonl"], 0), 0u);

    const std::string out = TempFolder("tarsel-replay-twice");
    const ToolRun replay = RunTool({"replay", "--model", Model("colour.onnx"), "--frames", recorded,
                                    "--forward", "2", "--backward", "1", "--out", out});
    ASSERT_EQ(replay.status, 0) << replay.err;
    // The replay sees all four frames of both runs as one session.
    EXPECT_NE(replay.out.find("4 frames replayed"), std::string::npos) << replay.out;
}

// Each tool's bad input is one line and a non-zero status, never a crash.
TEST_F(ModelToolsOnADisplay, BadInputIsOneLine) {
    const std::string empty = TempFolder("tarsel-empty");
    const std::string broken = TempFolder("tarsel-broken");
    std::ofstream(broken + "/frames.jsonl") << "{\"frame\":1,\"file\":\"000001.jpg\"}\nnot json\n";
    const std::string missing = TempFolder("tarsel-missing");
    // A single valid line whose picture file was never written.
    std::ofstream(missing + "/frames.jsonl") << "{\"frame\":1,\"file\":\"000001.jpg\"}\n";
    // Two recordings in one folder, and times that run backwards in frame order.
    const auto line = [](int frame, int time) {
        // 96 characters hold the longest line these calls make, with six-digit file names and
        // small ints.
        char text[96];
        std::snprintf(text, sizeof text, "{\"frame\":%d,\"time\":%d,\"file\":\"%06d.jpg\"}\n",
                      frame, time, frame);
        return std::string(text);
    };
    const std::string twice = TempFolder("tarsel-twice");
    std::ofstream(twice + "/frames.jsonl")
        << line(1, 100) << line(2, 200) << line(1, 300) << line(2, 400);
    const std::string backwards = TempFolder("tarsel-backwards");
    std::ofstream(backwards + "/frames.jsonl") << line(1, 100) << line(3, 250) << "\n"
                                               << line(2, 300);
    const std::string twiceLog = ReadAll(twice + "/frames.jsonl");
    const std::string model = Model("colour.onnx");
    struct Case {
        std::vector<std::string> args;
        std::string says;
        // clang-format off
    } cases[] = {
        {{"record", "--window", "0x7ffffff0", "--out", empty + "/r"}, "no window"},
        {{"record", "--window", "1", "--out", empty + "/r", "--every", "0"}, "--every"},
        {{"record", "--window", "1"}, "record needs --window and --out"},
        {{"replay", "--model", model, "--frames", empty}, "cannot read " + empty + "/frames.jsonl"},
        {{"replay", "--model", model, "--frames", broken}, broken + "/frames.jsonl:2: not a frame line"},
        {{"replay", "--model", model, "--frames", missing}, "000001.jpg: cannot read the stored frame"},
        {{"replay", "--model", model, "--frames", missing, "--speech", "3"}, "--speech needs START:STOP"},
        {{"replay", "--model", model, "--frames", missing, "--history", "0"}, tarsel::texts::InvalidHistorySize(0)},
        {{"classify", "--model", model}, "classify needs --model and at least one PATH"},
        {{"classify", "--model", model, "--fast", empty}, "unknown option --fast"},
        {{"replay", "--model", model, "--frames", twice}, twice + "/frames.jsonl:3: frame 1 again (line 1)"},
        {{"classify", "--model", model, twice}, twice + "/frames.jsonl:3: frame 1 again (line 1)"},
        {{"record", "--window", "1", "--out", twice}, twice + "/frames.jsonl:3: frame 1 again (line 1)"},
        {{"replay", "--model", model, "--frames", backwards}, backwards + "/frames.jsonl:2: frame 3 has a time before frame 2's (line 4)"},
        {{"classify", "--model", model, backwards}, backwards + "/frames.jsonl:2: frame 3 has a time before frame 2's (line 4)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // DISPLAY is passed so record fails on its arguments or on the window, not for want of a
        // display.
        const ToolRun run = RunTool(c.args, {{"DISPLAY", s_x->Display()}});
        EXPECT_NE(run.status, 0);
        // A status of 128 or more is taken as death by a signal, the way shells report it, so only
        // a plain non-zero exit passes.
        EXPECT_LT(run.status, 128) << "killed by a signal";
        // The only newline must be the last character: exactly one line of error text.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The refused recording is as it was.
    EXPECT_EQ(ReadAll(twice + "/frames.jsonl"), twiceLog);
    // The refused record into twice wrote nothing: the folder still holds only its log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(twice),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ModelToolsOnADisplay, ClassifyALabelledFolderAndWhatItCannotRead) {
    const std::string folder = TempFolder("tarsel-labelled");
    // Each subfolder name is the label of the pictures in it.
    for (const char* sub : {"/0", "/1", "/2"}) ASSERT_EQ(mkdir((folder + sub).c_str(), 0755), 0);
    ASSERT_TRUE(tarsel_host::SavePng(folder + "/0/a.png", Solid(kBlue)));
    SaveJpeg(folder + "/0/b.jpg", Solid(kBlue, 640, 360));
    // c.jpg sits under label 0 but is red, so row 0 of the matrix gets one picture in column 1.
    SaveJpeg(folder + "/0/c.jpg", Solid(kRed));  // labelled wrong: the model sees red
    ASSERT_TRUE(tarsel_host::SavePng(folder + "/1/d.png", Solid(kRed)));
    SaveJpeg(folder + "/1/e.jpg", Solid(kRed));
    SaveJpeg(folder + "/2/f.jpg", Solid(kGreen));

    const std::string report = folder + "/report";
    const ToolRun run = RunTool({"classify", "--model", Model("colour.onnx"), "--json",
                                 report + ".json", "--html", report + ".html", folder});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("confusion matrix"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("6 pictures"), std::string::npos) << run.out;
    const Json::Value result = JsonFile(report + ".json");
    Json::Value matrix;
    // Rows are labels and columns predictions: label 0 gives a and b as 0 and c as 1; label 1
    // gives d and e as 1; label 2 gives f as 2.
    ASSERT_TRUE(Json::Reader().parse("[[2,1,0],[0,2,0],[0,0,1]]", matrix));
    EXPECT_EQ(result["confusion"], matrix);
    struct Stats {
        double precision, recall;
        int support;
    } expected[] = {{1.0, 2.0 / 3.0, 3}, {2.0 / 3.0, 1.0, 2}, {1.0, 1.0, 1}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const Json::Value& stats = result["perClass"][c];
        EXPECT_EQ(stats["class"].asInt(), c);
        EXPECT_NEAR(stats["precision"].asDouble(), expected[c].precision, 1e-9);
        EXPECT_NEAR(stats["recall"].asDouble(), expected[c].recall, 1e-9);
        EXPECT_EQ(stats["support"].asInt(), expected[c].support);
    }
    // The colour model's outputs are logits: pure red scores 2 against -1 and
    // -1, which the probability puts at e^2 / (e^2 + 2 e^-1).
    bool sawRed = false;
    for (const Json::Value& picture : result["pictures"]) {
        if (picture["path"].asString() != folder + "/1/d.png") continue;
        sawRed = true;
        EXPECT_EQ(picture["classId"].asInt(), 1);
        // score is the raw output of the winning class and probability its softmax over the three
        // outputs, checked against the value worked out in the comment above.
        EXPECT_NEAR(picture["score"].asDouble(), 2.0, 0.02);
        EXPECT_NEAR(picture["probability"].asDouble(),
                    std::exp(2.0) / (std::exp(2.0) + 2.0 * std::exp(-1.0)), 0.005);
    }
    EXPECT_TRUE(sawRed) << result;
    const std::string html = ReadAll(report + ".html");
    // Paths in the report are relative to the classified folder; the misclassified c.jpg must be
    // shown and the correctly classified a.png must not be.
    EXPECT_NE(html.find("src=\"0/c.jpg\""), std::string::npos) << html;
    EXPECT_EQ(html.find("src=\"0/a.png\""), std::string::npos);

    // What cannot be read is said per file; what can is still classified.
    const std::string bad = TempFolder("tarsel-bad");
    ASSERT_EQ(mkdir((bad + "/empty").c_str(), 0755), 0);
    std::ofstream(bad + "/text.png") << "not a picture";
    const std::string whole = ReadAll(folder + "/0/b.jpg");
    // Half of a real JPEG, so the file starts like a picture but its data stop early.
    std::ofstream(bad + "/cut.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(bad + "/nothing.jpg").close();
    SaveJpeg(bad + "/good.jpg", Solid(kRed));
    const ToolRun badRun =
        RunTool({"classify", "--model", Model("colour.onnx"), bad + "/cut.jpg", bad + "/text.png",
                 bad + "/nothing.jpg", bad + "/missing.png", bad + "/empty", bad + "/good.jpg"});
    // Status 1 once any path fails, though good.jpg is still classified and printed to standard
    // output.
    EXPECT_EQ(badRun.status, 1) << badRun.err;
    for (const std::string& says :
         {bad + "/cut.jpg: a truncated JPEG", bad + "/text.png: not a JPEG or PNG picture",
          bad + "/nothing.jpg: the file is empty", bad + "/missing.png: cannot read the file",
          bad + "/empty: no JPEG or PNG pictures"}) {
        EXPECT_NE(badRun.err.find(says), std::string::npos) << says << "\n" << badRun.err;
    }
    EXPECT_NE(badRun.out.find(bad + "/good.jpg  class 1"), std::string::npos) << badRun.out;

    // A model the library cannot run says the library's own reason.
    struct Case {
        const char* model;
        std::string says;
    } models[] = {{"wrong_input.onnx", tarsel::texts::PassException("")},
                  {"wrong_type.onnx", tarsel::texts::PassException("")},
                  {"no-such-model.onnx", tarsel::texts::ModelLoadFailed("")}};
    for (const Case& c : models) {
        SCOPED_TRACE(c.model);
        const ToolRun wrong = RunTool({"classify", "--model", Model(c.model), folder + "/0/a.png"});
        // Each broken or absent model is reported as status 1 with the library's reason as its
        // first line.
        EXPECT_EQ(wrong.status, 1);
        EXPECT_EQ(wrong.err.rfind("tarsel-host: " + c.says, 0), 0u) << wrong.err;
    }
}

}  // namespace
