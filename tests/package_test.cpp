// The installed prefix as another project consumes it: find_package and
// pkg-config builds of examples/minimal-host, run against a real window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "support/jpeg_decode.h"
#include "support/test_window.h"
#include "support/xvfb_server.h"

#ifndef TARSEL_BUILD_DIR
#error "TARSEL_BUILD_DIR and TARSEL_SOURCE_DIR must be set"
#endif

namespace {

// Runs the command through the shell with stderr merged into the captured text; a non-zero pclose
// status is appended as a marker that Ok looks for.
std::string Capture(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        const int status = pclose(pipe);
        // pclose returns a wait status rather than the exit code, so a command exiting with 1
        // typically shows as 256.
        if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
    }
    return out;
}

// Success means the marker is absent, so output that itself contained the marker text would read
// as a failure.
bool Ok(const std::string& output) {
    return output.find("[exit status") == std::string::npos;
}

class Package : public ::testing::Test {
protected:
    // Runs once for the suite, so every test below reads the same installed prefix.
    static void SetUpTestSuite() {
        std::string dir = ::testing::TempDir() + "tarsel-prefix-XXXXXX";
        // mkdtemp rewrites the X characters in place, so it needs the string's writable buffer.
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        s_prefix = dir;
        const std::string out =
            Capture("cmake --install '" TARSEL_BUILD_DIR "' --prefix '" + s_prefix + "'");
        ASSERT_TRUE(Ok(out)) << out;
    }
    static std::string s_prefix;
};
std::string Package::s_prefix;

TEST_F(Package, ThePrefixRunsFromItselfAlone) {
    for (const char* file :
         {"lib/libtarsel.so.1.0.0", "lib/libtarsel.so.1", "lib/libtarsel.so",
          "lib/tarsel/libonnxruntime.so.1", "include/tarsel/tarsel.h", "include/tarsel/tarsel_c.h",
          "include/tarsel/tarsel_common.h", "lib/python3/dist-packages/tarsel/__init__.py",
          "bin/tarsel-host", "share/tarsel/colour.onnx", "lib/cmake/tarsel/tarselConfig.cmake",
          "lib/cmake/tarsel/tarselConfigVersion.cmake", "lib/pkgconfig/tarsel.pc",
          "share/doc/tarsel/licenses/onnxruntime.txt", "share/doc/tarsel/licenses/stb.txt",
          "share/man/man1/tarsel-host.1.gz", "share/man/man1/tarsel-host-demo.1.gz"}) {
        EXPECT_TRUE(std::ifstream(s_prefix + "/" + file).good()) << file;
    }
    const std::string dynamic = Capture("readelf -d '" + s_prefix + "/lib/libtarsel.so.1'");
    // The soname carries only the major version, and the runpath is relative to the library, so
    // the prefix still works after it is moved.
    EXPECT_NE(dynamic.find("Library soname: [libtarsel.so.1]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Library runpath: [$ORIGIN/tarsel]"), std::string::npos) << dynamic;
    // No path from the build tree or a cache folder may appear in the dynamic section.
    EXPECT_EQ(dynamic.find(TARSEL_BUILD_DIR), std::string::npos);
    EXPECT_EQ(dynamic.find(".cache"), std::string::npos);
    const std::string libs = Capture("ldd '" + s_prefix + "/lib/libtarsel.so.1'");
    // Its own ONNX Runtime, in a folder no other program searches.
    EXPECT_NE(libs.find(s_prefix + "/lib/tarsel/libonnxruntime.so.1"), std::string::npos) << libs;
    // The host tool's model commands run ONNX Runtime from the prefix too.
    const std::string tool = Capture("ldd '" + s_prefix + "/bin/tarsel-host'");
    // The tool reaches the bundled runtime through a runpath relative to bin, which ldd shows as
    // bin/../lib.
    EXPECT_NE(tool.find(s_prefix + "/bin/../lib/tarsel/libonnxruntime.so.1"), std::string::npos)
        << tool;
    EXPECT_EQ(tool.find("not found"), std::string::npos) << tool;
}

TEST_F(Package, MinimalHostBuildsBothWaysAndTakesAScreenshot) {
    tarsel_test::XvfbServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    // DISPLAY is overwritten for this process, so the test window and the minimal-host child both
    // use the private Xvfb server.
    setenv("DISPLAY", server.Display().c_str(), 1);
    tarsel_test::TestDisplay display;
    ASSERT_TRUE(display.Ok());
    tarsel_test::TestWindow window(display, 20, 20, 200, 120, 0x00FF00);
    window.Focus();

    struct Way {
        const char* name;
        std::string configure;
        std::string run;
        // clang-format off
    } ways[] = {
        {"find_package", "-DCMAKE_PREFIX_PATH='" + s_prefix + "'", ""},
        {"pkg-config", "-DMINIMAL_HOST_USE_PKG_CONFIG=ON",
         "LD_LIBRARY_PATH='" + s_prefix + "/lib' "},
    };
    // clang-format on
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets its own build folder inside the prefix, so the two builds share no CMake
        // cache.
        const std::string build = s_prefix + "/build-" + way.name;
        const std::string env = "PKG_CONFIG_PATH='" + s_prefix + "/lib/pkgconfig' ";
        std::string out =
            Capture(env + "cmake -S '" TARSEL_SOURCE_DIR "/examples/minimal-host' -B '" + build +
                    "' " + way.configure);
        ASSERT_TRUE(Ok(out)) << out;
        out = Capture("cmake --build '" + build + "'");
        ASSERT_TRUE(Ok(out)) << out;
        const std::string shot = build + "/shot.jpg";
        char id[32];
        std::snprintf(id, sizeof id, "0x%x", window.Id());
        // Only the pkg-config way prefixes LD_LIBRARY_PATH so its binary finds libtarsel at run
        // time; the find_package way runs bare.
        out = Capture(way.run + "'" + build + "/minimal-host' " + id + " '" + shot + "'");
        ASSERT_TRUE(Ok(out)) << out;
        std::ifstream in(shot, std::ios::binary);
        const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const auto image = tarsel_test::DecodeJpeg(jpeg);
        ASSERT_TRUE(image.ok) << out;
        EXPECT_EQ(image.width, 200);
        // (100, 60) is the middle of the 200 by 120 shot.
        const uint32_t centre = image.At(100, 60);
        // Thresholds instead of equality leave room for JPEG drift: red and blue must be under
        // 0x20, green over 0xE0.
        EXPECT_LT(centre >> 16, 0x20u);
        EXPECT_GT((centre >> 8) & 0xFF, 0xE0u);
        EXPECT_LT(centre & 0xFF, 0x20u);
    }
}

// Each command tarsel-host lists has a page that man renders without a
// warning and that says what the command's --help says.
TEST_F(Package, EveryCommandHasItsManualPage) {
    // Words separated by single spaces, as man fills them.
    const auto words = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            // Keeps non-space characters and turns each whitespace run into one space, skipping
            // any at the start; "  a\n\tb" becomes "a b", and a trailing space can remain.
            if (std::isspace(static_cast<unsigned char>(c)) == 0) {
                out += c;
            } else if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        }
        return out;
    };
    const std::string tool = "'" + s_prefix + "/bin/tarsel-host'";
    const std::string help = Capture(tool + " --help");
    for (const char* command :
         {"demo", "watch", "screenshot", "doctor", "record", "classify", "replay"}) {
        SCOPED_TRACE(command);
        // The help must list the command on its own line, indented by two spaces and followed by a
        // space.
        ASSERT_NE(help.find(std::string("\n  ") + command + " "), std::string::npos) << help;
        const std::string page = s_prefix + "/share/man/man1/tarsel-host-" + command + ".1.gz";
        // The page passes only if man, checking for warnings, leaves no captured output and no
        // exit marker.
        EXPECT_EQ(Capture("MANWIDTH=80 man --warnings -E UTF-8 -l '" + page + "' 2>&1 >/dev/null"),
                  "");
        // A width of 1000 keeps man from breaking lines, and words() then removes the remaining
        // layout differences before the search.
        const std::string rendered = words(Capture("MANWIDTH=1000 man -E ascii -l '" + page + "'"));
        // The first sentence under the usage lines.
        std::string own = Capture(tool + " " + command + " --help");
        // Starts at the end of the first usage line and skips each following line indented by five
        // spaces, since those continue the usage.
        size_t at = own.find('\n');
        while (own.compare(at + 1, 5, "     ") == 0) at = own.find('\n', at + 1);
        own = words(own.substr(at));
        own = own.substr(own.find_first_not_of(' '));
        // Keeps the text up to the first period followed by a space, so "Takes a screenshot. It
        // then" gives "Takes a screenshot".
        own = own.substr(0, own.find(". "));
        EXPECT_NE(rendered.find(own), std::string::npos) << "the page:\n"
                                                         << rendered << "\n--help:\n"
                                                         << own;
    }
}

}  // namespace
