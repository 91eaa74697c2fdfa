// The CPU-bound stages of a monitor pass, one after another, built from the
// same source for Linux and for Windows (there run under Wine, where the code
// runs natively), so scripts/bench --windows can set the two side by side:
// the bound to 1920, the JPEG (the library's encoder, and stb_image_write,
// the DLL's encoder before it took libjpeg-turbo), base64, the model's
// preprocessing, one inference, and the whole pass from a frame already
// captured. No capture: GDI under Wine is Wine's, not Windows'.
//   tarsel_stage_bench MODEL [REPETITIONS]
// Prints one JSON object: each stage's median milliseconds per size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/frame_ops.h"
#include "image/jpeg_encoders.h"
#include "classifier/model_path.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "picture.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_repetitions = 15;
// Keeps what a stage makes from being optimised away.
size_t g_sink = 0;

// The median of the repetitions, after two to warm the caches and the heap.
template <typename Stage>
double MedianMs(Stage stage) {
    stage();
    stage();
    std::vector<double> times;
    for (int i = 0; i < g_repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        stage();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Row {
    std::string stage;
    std::string size;
    double ms;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarsel_stage_bench MODEL [REPETITIONS]\n");
        return 2;
    }
    if (argc > 2) g_repetitions = std::max(3, std::atoi(argv[2]));
    tarsel::Logger::GetInstance().SetConsoleOutput(false);
    tarsel::SceneClassifier classifier(tarsel::MakeModelPath(argv[1]));
    constexpr int32_t kBound = 1920;
    const std::pair<int, int> sizes[] = {{1920, 1080}, {2560, 1440}, {3840, 2160}};
    std::vector<Row> rows;
    std::vector<float> input;
    // Every stage once over before the round that counts: the first stages
    // of a process otherwise pay for its start (fresh heap, cold code), more
    // so under Wine.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) rows.clear();
        for (const auto& [width, height] : sizes) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            const tarsel::CapturedFrame frame = tarsel_bench::Picture(width, height);
            const tarsel::CapturedFrame bounded =
                width > kBound ? tarsel::ResizeToFit(frame, kBound) : frame;
            if (width > kBound) {
                // Into the frame a pass keeps, as the pass bounds.
                tarsel::CapturedFrame out;
                rows.push_back({"bound to 1920", size, MedianMs([&] {
                                    tarsel::ResizeToFitInto(frame.View(), kBound, out);
                                    g_sink += out.pixels.size();
                                })});
            }
            const auto jpeg = tarsel::EncodeJpegPixels(
                bounded.pixels.data(), bounded.width, bounded.height, tarsel::PixelOrder::BGRX, 90);
            rows.push_back({"JPEG", size, MedianMs([&] {
                                g_sink += tarsel::EncodeJpegPixels(bounded.pixels.data(),
                                                                   bounded.width, bounded.height,
                                                                   tarsel::PixelOrder::BGRX, 90)
                                              .size();
                            })});
            rows.push_back({"JPEG with stb_image_write", size, MedianMs([&] {
                                g_sink += tarsel::EncodeJpegStb(bounded.pixels.data(),
                                                                bounded.width, bounded.height,
                                                                tarsel::PixelOrder::BGRX, 90)
                                              .size();
                            })});
            rows.push_back({"base64", size, MedianMs([&] {
                                g_sink += tarsel::Base64Encode(jpeg.data(), jpeg.size()).size();
                            })});
            rows.push_back({"preprocess", size, MedianMs([&] {
                                classifier.PreprocessInto(frame.View(), input);
                                g_sink += input.size();
                            })});
            if (width == 1920) {
                rows.push_back({"classify", "any", MedianMs([&] {
                                    g_sink +=
                                        static_cast<size_t>(classifier.Classify(input).classId);
                                })});
            }
            tarsel::CapturedFrame passBounded;
            rows.push_back(
                {"whole pass from a held frame", size, MedianMs([&] {
                     classifier.PreprocessInto(frame.View(), input);
                     g_sink += static_cast<size_t>(classifier.Classify(input).classId);
                     g_sink +=
                         tarsel::EncodeBoundedJpegBase64(frame.View(), kBound, passBounded).size();
                 })});
            // The same as the DLL made it before: stb_image_write, and a new
            // bounded frame each pass.
            rows.push_back({"whole pass with stb_image_write", size, MedianMs([&] {
                                classifier.PreprocessInto(frame.View(), input);
                                g_sink += static_cast<size_t>(classifier.Classify(input).classId);
                                const tarsel::CapturedFrame out =
                                    width > kBound ? tarsel::ResizeToFit(frame, kBound) : frame;
                                const auto stb =
                                    tarsel::EncodeJpegStb(out.pixels.data(), out.width, out.height,
                                                          tarsel::PixelOrder::BGRX, 90);
                                g_sink += tarsel::Base64Encode(stb.data(), stb.size()).size();
                            })});
        }
    }
    std::printf("{\"repetitions\": %d, \"sink\": %zu, \"stages\": [", g_repetitions, g_sink);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::printf("%s\n  {\"stage\": \"%s\", \"size\": \"%s\", \"ms\": %.3f}", i == 0 ? "" : ",",
                    rows[i].stage.c_str(), rows[i].size.c_str(), rows[i].ms);
    }
    std::printf("\n]}\n");
    return 0;
}
