// tarsel.dll as a Windows host sees it: loaded with LoadLibraryW, both exports
// by name and by ordinal, its export and import tables, and the lifecycle
// through the interface with the log lines it delivers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "windows_support.h"
#include "log/texts.h"

namespace {

using tarsel_windows_test::LogSink;
using tarsel_windows_test::TarselDll;
using tarsel_windows_test::TestWindow;

class DllTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dll.Load()) << "tarsel.dll, error " << ::GetLastError(); }

    // The DLL's image as mapped, and one of its data directories.
    template <typename T>
    const T* Directory(int index, DWORD* size = nullptr) const {
        const auto* base = reinterpret_cast<const uint8_t*>(m_dll.module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[index];
        if (size != nullptr) *size = entry.Size;
        return entry.VirtualAddress == 0 ? nullptr
                                         : reinterpret_cast<const T*>(base + entry.VirtualAddress);
    }
    const char* Text(DWORD rva) const { return reinterpret_cast<const char*>(m_dll.module) + rva; }

    TarselDll m_dll;
};

TEST_F(DllTest, ExportsTheTwoEntryPointsAtOrdinalsOneAndTwoThenTheCApiByName) {
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(m_dll.module, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(m_dll.create));
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(m_dll.module, MAKEINTRESOURCEA(2))),
              reinterpret_cast<void*>(m_dll.destroy));

    const auto* exports = Directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exports, nullptr);
    EXPECT_STREQ(Text(exports->Name), "tarsel.dll");
    EXPECT_EQ(exports->Base, 1u);
    // Every function has a name: nothing is exported by ordinal alone.
    ASSERT_EQ(exports->NumberOfNames, exports->NumberOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(Text(exports->AddressOfNames));
    const auto* ordinals = reinterpret_cast<const WORD*>(Text(exports->AddressOfNameOrdinals));
    // Plain, undecorated names, with their ordinals (stored relative to the base).
    std::map<std::string, DWORD> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        exported[Text(names[i])] = ordinals[i] + exports->Base;
    }
    EXPECT_EQ(exported["CreateTarselService"], 1u);
    EXPECT_EQ(exported["DestroyTarselService"], 2u);
    // The rest are the C API's functions as the .def names them, and only those.
    std::set<std::string> expected = {"CreateTarselService", "DestroyTarselService"};
    std::stringstream list(TARSEL_C_API_EXPORTS);
    for (std::string name; std::getline(list, name, ',');) expected.insert(name);
    std::set<std::string> seen;
    for (const auto& entry : exported) seen.insert(entry.first);
    EXPECT_EQ(seen, expected);
}

TEST_F(DllTest, ImportsOnlySystemLibraries) {
    // The C++ runtime is linked in and ONNX Runtime is loaded at the first
    // model load, so a host needs nothing beside tarsel.dll at load time.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll",  "gdi32.dll",
                                          "msvcrt.dll",   "winhttp.dll", "advapi32.dll"};
    const auto* import = Directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(import, nullptr);
    std::set<std::string> seen;
    for (; import->Name != 0; ++import) {
        std::string name = Text(import->Name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        seen.insert(name);
        const bool allowed = system.count(name) > 0 || name.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(allowed) << name;
    }
    EXPECT_EQ(seen.count("kernel32.dll"), 1u);
}

TEST_F(DllTest, LifecycleThroughTheInterfaceWithItsLogLines) {
    LogSink& sink = LogSink::Sink();
    ITarselService* first = m_dll.create();
    ASSERT_NE(first, nullptr);
    first->SetLogCallback(&LogSink::Callback, &sink);  // process-wide: every later line
    m_dll.destroy(first);
    sink.Clear();

    ITarselService* service = m_dll.create();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->StartSceneMonitor("model.onnx", 5, 15, 5, 5));
    EXPECT_FALSE(service->Init(nullptr));
    TestWindow window(160, 120, RGB(0, 0, 255));
    ASSERT_TRUE(service->Init(window.Handle()));
    EXPECT_TRUE(service->IsWindowValid());
    EXPECT_FALSE(service->IsSceneMonitorRunning());
    EXPECT_EQ(service->GetCurrentClassId(), -1);
    EXPECT_EQ(service->GetBossState(), 0);
    EXPECT_EQ(service->GetFrameCount(), 0u);
    EXPECT_STREQ(service->GetPendingFrames(), "[]\n");
    service->Shutdown();
    EXPECT_FALSE(service->IsWindowValid());
    m_dll.destroy(service);
    m_dll.destroy(nullptr);

    const std::string handle = tarsel_windows_test::HandleText(window.Handle());
    const std::vector<std::pair<int, std::string>> expected = {
        {1, tarsel::texts::kCreateCalled},       {1, tarsel::texts::kCreated},
        {3, tarsel::texts::kNotInitialized},     {3, tarsel::texts::kNullWindow},
        {1, tarsel::texts::InitWindow(handle)},  {1, tarsel::texts::BoundWindow(handle, true)},
        {1, tarsel::texts::Initialized(handle)}, {1, tarsel::texts::PendingReturned(0)},
        {1, tarsel::texts::kShutDown},           {1, tarsel::texts::kDestroyCalled},
        {1, tarsel::texts::kShutDown},           {1, tarsel::texts::kDestroyed},
        {1, tarsel::texts::kDestroyCalled},
    };
    EXPECT_EQ(sink.Lines(), expected);
}

// A second copy of tarsel.dll in a folder of its own, without onnxruntime.dll
// beside it: the copy is a module of its own, and looks for the runtime only
// there, never by name.
TEST(RuntimeBesideTheDll, MissingFailsTheStartWithAClearLine) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tarsel-without-runtime";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\tarsel.dll";
    ASSERT_TRUE(::CopyFileW((tarsel_windows_test::ProgramFolder() + L"tarsel.dll").c_str(),
                            copy.c_str(), FALSE));
    HMODULE module = ::LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<tarsel_windows_test::CreateFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateTarselService")));
    auto destroy = reinterpret_cast<tarsel_windows_test::DestroyFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DestroyTarselService")));
    ASSERT_TRUE(create != nullptr && destroy != nullptr);

    LogSink& sink = LogSink::Sink();
    ITarselService* service = create();
    ASSERT_NE(service, nullptr);
    service->SetLogCallback(&LogSink::Callback, &sink);  // this copy's own logger
    TestWindow window(64, 64, RGB(0, 0, 255));
    ASSERT_TRUE(service->Init(window.Handle()));
    sink.Clear();
    const std::string model = "C:\\any\\model.onnx";
    EXPECT_FALSE(service->StartSceneMonitor(model.c_str(), 5, 15, 5, 5));
    EXPECT_EQ(sink.CountStartingWith(
                  tarsel::texts::ModelLoadFailed("onnxruntime.dll not found beside tarsel.dll")),
              1u);
    EXPECT_FALSE(service->IsSceneMonitorRunning());
    service->SetLogCallback(nullptr, nullptr);
    destroy(service);
    // Pinned once a service was made: the copy stays loaded and its file in use.
    ::FreeLibrary(module);
}

// A host built with GCC throws GCC's exceptions, which pass through the
// library's SEH frame around the call to its own catch.
void ThrowingShot(const char*, int, int, int, const char*, void*) {
    throw std::runtime_error("host failure");
}

void ThrowingLog(int, const char*, void*) {
    throw 7;
}

TEST_F(DllTest, ExceptionsOfThisCompilerFromCallbacksStayInTheLibrary) {
    LogSink& sink = LogSink::Sink();
    ITarselService* service = m_dll.create();
    ASSERT_NE(service, nullptr);
    service->SetLogCallback(&LogSink::Callback, &sink);
    TestWindow window(80, 60, RGB(0, 0, 255));
    ASSERT_TRUE(service->Init(window.Handle()));
    sink.Clear();
    service->CaptureScreenAsync(0, &ThrowingShot, nullptr);
    EXPECT_TRUE(sink.Contains(3, tarsel::texts::kShotCallbackException));
    service->SetLogCallback(&ThrowingLog, nullptr);
    service->Shutdown();
    service->SetLogCallback(&LogSink::Callback, &sink);
    m_dll.destroy(service);
    EXPECT_TRUE(sink.Contains(1, tarsel::texts::kDestroyed));
}

}  // namespace
