// tarsel-host.exe under Wine. Its model tools: a session recorded from a real
// Win32 window with the DLL's own GDI capture, classified against its label
// and replayed into the deliveries a host would have received; Ctrl-C ending
// a recording with its files complete. Its doctor on a window it can read, on
// one that is all black, and on a tarsel.dll without ONNX Runtime beside it.
// With TARSEL_TEST_RECORDING_OUT set, the
// session and the tools' answers are kept there, for scripts/test-windows to
// compare with what the Linux tools make of the same pictures.
#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "decoded_frames.h"
#include "windows_support.h"

namespace {

using tarsel_windows_test::PumpMessages;
using tarsel_windows_test::TestWindow;
using tarsel_windows_test::Utf8;

constexpr COLORREF kBlueWindow = RGB(0, 0, 255);
constexpr COLORREF kRedWindow = RGB(255, 0, 0);
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<Json::Value> JsonLines(const std::string& path) {
    std::vector<Json::Value> lines;
    std::istringstream in(ReadAll(path));
    for (std::string text; std::getline(in, text);) {
        Json::Value line;
        if (Json::Reader().parse(text, line)) lines.push_back(line);
    }
    return lines;
}

Json::Value JsonFile(const std::string& path) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(ReadAll(path), value)) << path;
    return value;
}

std::string ColourModel() {
    return Utf8(tarsel_windows_test::ProgramFolder()) + "..\\models\\colour.onnx";
}

// A new empty folder: TARSEL_TEST_RECORDING_OUT\name when that is set, else
// one in the temporary folder (the last run's, emptied).
std::string Folder(const std::string& name) {
    char kept[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("TARSEL_TEST_RECORDING_OUT", kept, MAX_PATH);
    std::filesystem::path folder;
    if (length > 0 && length < MAX_PATH) {
        folder = std::filesystem::path(std::string(kept, length)) / name;
    } else {
        folder = std::filesystem::temp_directory_path() / "tarsel-model-tools" / name;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

struct ToolRun {
    DWORD status = 0;
    std::string out;  // standard output and error together
};

// tarsel-host.exe from the test's folder, its output in a file.
class RunningTool {
public:
    RunningTool(const std::vector<std::string>& args, DWORD flags = 0) {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        m_outPath = std::string(temp) + "tarsel-tool-" + std::to_string(::GetCurrentProcessId()) +
                    "-" + std::to_string(s_runs++) + ".txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        m_out = ::CreateFileA(m_outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::wstring line = L"\"" + tarsel_windows_test::ProgramFolder() + L"tarsel-host.exe\"";
        for (const std::string& arg : args) line += L" \"" + tarsel_windows_test::Wide(arg) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // A console of its own, where asked for, stays out of the game's way.
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINNOACTIVE;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = m_out;
        startup.hStdError = m_out;
        m_started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr,
                                     nullptr, &startup, &m_process) != 0;
    }
    ~RunningTool() {
        if (m_started) {
            if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(m_process.hProcess, 99);
            ::CloseHandle(m_process.hProcess);
            ::CloseHandle(m_process.hThread);
        }
        if (m_out != INVALID_HANDLE_VALUE) ::CloseHandle(m_out);
        ::DeleteFileA(m_outPath.c_str());
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    bool Started() const { return m_started; }
    DWORD ProcessId() const { return m_process.dwProcessId; }
    bool Running() const {
        return m_started && ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
    }
    // Waits while handling this thread's window messages (the game's paint).
    ToolRun Wait(DWORD seconds = 120) {
        ToolRun run;
        run.status = 998;
        const ULONGLONG deadline = ::GetTickCount64() + seconds * 1000ull;
        while (Running() && ::GetTickCount64() < deadline) {
            PumpMessages();
            ::Sleep(10);
        }
        if (m_started && !Running()) ::GetExitCodeProcess(m_process.hProcess, &run.status);
        run.out = ReadAll(m_outPath);
        return run;
    }

private:
    static inline int s_runs = 0;
    std::string m_outPath;
    HANDLE m_out = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

ToolRun RunTool(const std::vector<std::string>& args) {
    RunningTool tool(args);
    EXPECT_TRUE(tool.Started());
    return tool.Wait();
}

// Until the recording has this many lines, handling the game's messages.
void WaitForFrames(const std::string& log, size_t count, const RunningTool& tool) {
    const ULONGLONG deadline = ::GetTickCount64() + 30000;
    while (JsonLines(log).size() < count && tool.Running() && ::GetTickCount64() < deadline) {
        PumpMessages();
        ::Sleep(5);
    }
}

// A blue, red, blue session recorded from a window with the DLL's capture;
// classified against its label; replayed into the live rule's deliveries: the
// forward batch ends with the switching frame, which comes again as the first
// backward frame, each delivery the very bytes recorded.
TEST(ModelTools, RecordClassifyAndReplayABossSequence) {
    TestWindow game(320, 240, kBlueWindow);
    PumpMessages();
    const std::string recorded = Folder("session");
    RunningTool record({"record", "--window",
                        std::to_string(reinterpret_cast<uintptr_t>(game.Handle())), "--every",
                        "0.2", "--count", "12", "--out", recorded, "--model", ColourModel(),
                        "--label", "0"});
    ASSERT_TRUE(record.Started());
    // Red from the fifth frame on, blue again from the ninth.
    WaitForFrames(recorded + "\\frames.jsonl", 4, record);
    game.Fill(kRedWindow);
    WaitForFrames(recorded + "\\frames.jsonl", 8, record);
    game.Fill(kBlueWindow);
    const ToolRun recordRun = record.Wait();
    ASSERT_EQ(recordRun.status, 0u) << recordRun.out;
    EXPECT_NE(recordRun.out.find("12 frames saved"), std::string::npos) << recordRun.out;
    EXPECT_EQ(recordRun.out.rfind("1 frame(s) saved", 0), 0u) << recordRun.out;

    const std::vector<Json::Value> lines = JsonLines(recorded + "\\frames.jsonl");
    ASSERT_EQ(lines.size(), 12u);
    std::vector<int> classes;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const Json::Value& line = lines[i];
        EXPECT_EQ(line["frame"].asInt(), static_cast<int>(i) + 1);
        EXPECT_EQ(line["width"].asInt(), 320);
        EXPECT_EQ(line["height"].asInt(), 240);
        if (i > 0) {
            EXPECT_GT(line["time"].asUInt64(), lines[i - 1]["time"].asUInt64());
        }
        const int classId = line["classId"].asInt();
        classes.push_back(classId);
        const std::string jpeg = ReadAll(recorded + "\\" + line["file"].asString());
        ASSERT_FALSE(jpeg.empty());
        const tarsel_windows_test::Picture picture =
            tarsel_windows_test::DecodeJpeg(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
        ASSERT_TRUE(picture.ok);
        EXPECT_EQ(picture.SnappedAt(160, 120), classId == 1 ? kRed : kBlue);
        EXPECT_EQ(ReadAll(recorded + "\\" + line["input"].asString()).substr(1, 3), "PNG");
    }
    const auto firstRed = std::find(classes.begin(), classes.end(), 1);
    ASSERT_NE(firstRed, classes.end());
    const int s = static_cast<int>(firstRed - classes.begin()) + 1;
    ASSERT_GE(s, 4);
    const auto backToBlue = std::find(firstRed, classes.end(), 0);
    ASSERT_NE(backToBlue, classes.end());
    ASSERT_GE(backToBlue - firstRed, 2) << "two red frames at least";
    const int reds = static_cast<int>(std::count(classes.begin(), classes.end(), 1));

    const std::string report = Folder("classify");
    const ToolRun classify =
        RunTool({"classify", "--model", ColourModel(), "--json", report + "\\r.json", recorded});
    ASSERT_EQ(classify.status, 0u) << classify.out;
    const Json::Value result = JsonFile(report + "\\r.json");
    EXPECT_EQ(result["pictures"].size(), 12u);
    Json::Value matrix;
    ASSERT_TRUE(Json::Reader().parse(
        "[[" + std::to_string(12 - reds) + "," + std::to_string(reds) + "],[0,0]]", matrix));
    EXPECT_EQ(result["confusion"], matrix);

    const std::string out = Folder("replay");
    const ToolRun replay = RunTool({"replay", "--model", ColourModel(), "--frames", recorded,
                                    "--forward", "3", "--backward", "2", "--out", out});
    ASSERT_EQ(replay.status, 0u) << replay.out;
    std::vector<std::pair<std::string, int>> deliveries;
    for (const Json::Value& item : JsonFile(out + "\\index.json")) {
        deliveries.emplace_back(item["kind"].asString(), item["source"].asInt());
        EXPECT_EQ(item["switch"].asBool(), item["kind"] == "forward" && item["source"] == s);
        const Json::Value& line = lines[static_cast<size_t>(item["source"].asInt() - 1)];
        EXPECT_EQ(ReadAll(out + "\\" + item["file"].asString()),
                  ReadAll(recorded + "\\" + line["file"].asString()));
    }
    const std::vector<std::pair<std::string, int>> expected = {{"forward", s - 2},
                                                               {"forward", s - 1},
                                                               {"forward", s},
                                                               {"backward", s},
                                                               {"backward", s + 1}};
    EXPECT_EQ(deliveries, expected);
}

// Ctrl-C in the tool's console ends a recording with every file of the frames
// it saved complete.
// Arguments reach tarsel-host.exe as UTF-16 and its files are opened wide: a
// folder named in no ANSI code page (Chinese and Cyrillic together) takes a
// recording, a screenshot and a PNG made from it.
TEST(ModelTools, PathsOutsideTheAnsiCodePage) {
    TestWindow game(320, 240, kBlueWindow);
    PumpMessages();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / L"tarsel-\u622a\u56fe-\u0442\u0435\u0441\u0442";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    const std::string window = std::to_string(reinterpret_cast<uintptr_t>(game.Handle()));
    const std::string utf8 = Utf8(folder.wstring());

    const ToolRun record = RunTool({"record", "--window", window, "--every", "0.2", "--count", "2",
                                    "--out", utf8 + "\\session", "--model", ColourModel()});
    ASSERT_EQ(record.status, 0u) << record.out;
    EXPECT_TRUE(std::filesystem::exists(folder / L"session" / L"000002.jpg"));
    std::ifstream log(folder / L"session" / L"frames.jsonl");
    EXPECT_EQ(
        std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n'), 2);

    for (const wchar_t* name : {L"shot.jpg", L"shot.png"}) {
        const ToolRun shot =
            RunTool({"screenshot", "--window", window, "-o", utf8 + "\\" + Utf8(name)});
        EXPECT_EQ(shot.status, 0u) << shot.out;
        EXPECT_NE(shot.out.find("(320x240)"), std::string::npos) << shot.out;
        EXPECT_GT(std::filesystem::file_size(folder / name, ignored), 0u) << Utf8(name);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / L"shot.png.part.jpg"));
    std::filesystem::remove_all(folder, ignored);
}

TEST(ModelTools, CtrlCEndsARecordingWithItsFilesComplete) {
    TestWindow game(200, 150, kBlueWindow);
    PumpMessages();
    const std::string recorded = Folder("interrupted");
    RunningTool record(
        {"record", "--window", std::to_string(reinterpret_cast<uintptr_t>(game.Handle())),
         "--every", "0.05", "--out", recorded},
        CREATE_NEW_CONSOLE);
    ASSERT_TRUE(record.Started());
    WaitForFrames(recorded + "\\frames.jsonl", 3, record);
    ASSERT_TRUE(record.Running());
    // Ctrl-C as the tool's console delivers it: to every process attached to
    // it, for a moment this test too, which ignores it.
    const PHANDLER_ROUTINE ignore = +[](DWORD) -> BOOL { return TRUE; };
    ::SetConsoleCtrlHandler(ignore, TRUE);
    ::FreeConsole();
    ASSERT_TRUE(::AttachConsole(record.ProcessId())) << ::GetLastError();
    const BOOL sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const DWORD sendError = ::GetLastError();
    ::FreeConsole();
    ASSERT_TRUE(sent) << sendError;
    const ToolRun run = record.Wait(30);
    ::SetConsoleCtrlHandler(ignore, FALSE);
    ASSERT_EQ(run.status, 0u) << run.out;
    const std::vector<Json::Value> lines = JsonLines(recorded + "\\frames.jsonl");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(run.out.find(std::to_string(lines.size()) + " frames in"), std::string::npos)
        << run.out;
    for (const Json::Value& line : lines) {
        const std::string jpeg = ReadAll(recorded + "\\" + line["file"].asString());
        ASSERT_GE(jpeg.size(), 4u);
        EXPECT_EQ(static_cast<uint8_t>(jpeg[jpeg.size() - 2]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(jpeg[jpeg.size() - 1]), 0xD9);
    }
}

// What the doctor says of a window, a black one and a library without ONNX
// Runtime beside it. The configuration server may or may not be reachable
// from the prefix: either way it is not what decides the exit status.
TEST(Doctor, SaysWhatWorksAndWhatDoesNot) {
    const std::string lonely = Folder("lonely-library");
    ASSERT_TRUE(::CopyFileW((tarsel_windows_test::ProgramFolder() + L"tarsel.dll").c_str(),
                            std::filesystem::path(lonely + "\\tarsel.dll").wstring().c_str(),
                            FALSE));
    struct Case {
        const char* name;
        COLORREF colour;
        std::vector<std::string> extra;
        DWORD status;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"a blue window",
         kBlueWindow,
         {},
         0,
         {"DPI            ok       system ", "per-monitor aware",
          "capture        ok       GDI: the window's client area is copied from the screen",
          "ONNX Runtime   ok", "onnxruntime.dll, version 1.",
          "test capture   ok       320x240 of window 0x", "model          ok",
          "everything the library needs works here"},
         {"all black", "PROBLEM"}},
        {"a black window",
         RGB(0, 0, 0),
         {},
         0,
         {"test capture   ok       320x240", "test capture   WARN     the capture is all black",
          "borderless windowed mode", "everything the library needs works here"},
         {"PROBLEM"}},
        {"a library alone",
         kBlueWindow,
         {"--lib", lonely + "\\tarsel.dll"},
         1,
         {"ONNX Runtime   PROBLEM  no onnxruntime.dll beside tarsel.dll", "model          PROBLEM"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow game(320, 240, c.colour);
        PumpMessages();
        std::vector<std::string> args = {"doctor", "--window",
                                         std::to_string(reinterpret_cast<uintptr_t>(game.Handle())),
                                         "--model", ColourModel()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& text : c.expected) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
    }
}

}  // namespace
