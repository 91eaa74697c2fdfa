// The scene classifier on the real ONNX Runtime with the generated models.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/frame_ops.h"
#include "classifier/onnx_api.h"
#include "classifier/scene_classifier.h"
#include "support/pixel_layouts.h"

#ifndef TARSEL_MODEL_DIR
#error "TARSEL_MODEL_DIR must name the generated models"
#endif

namespace {

using tarsel::CapturedFrame;
using tarsel::SceneClassifier;

// Joins the configured model directory and a file name; the #error above stops the build if
// TARSEL_MODEL_DIR is not defined, so this never builds a path without it.
std::string ModelFile(const char* name) {
    return std::string(TARSEL_MODEL_DIR) + "/" + name;
}

// Builds a three-channel frame in which every pixel has the same bytes, stored B, G, R at offsets
// 0, 1, 2. A zero width or height gives an empty pixel vector.
CapturedFrame Filled(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    frame.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < frame.pixels.size(); i += 3) {
        frame.pixels[i] = b;
        frame.pixels[i + 1] = g;
        frame.pixels[i + 2] = r;
    }
    return frame;
}

CapturedFrame Noise(int width, int height, unsigned seed) {
    // Filled supplies the size fields and a buffer of the right length; every byte is then
    // overwritten with the low 8 bits of a Mersenne Twister draw, so a given seed always gives the
    // same frame.
    CapturedFrame frame = Filled(width, height, 0, 0, 0);
    std::mt19937 random(seed);
    for (uint8_t& byte : frame.pixels) byte = static_cast<uint8_t>(random());
    return frame;
}

// The preprocessing in its literal order: swap the whole frame, copy the
// centre square, resize it, normalise every byte in double.
std::vector<float> LiteralPreprocess(const CapturedFrame& frame) {
    // The swap works in place, so it runs on a copy and the caller's frame stays as it was.
    CapturedFrame rgb = frame;
    tarsel::ConvertBgrToRgb(rgb);
    // Centre square: for 1920x1080, side is 1080, x0 is (1920-1080)/2 = 420 and y0 is 0; for
    // 801x600, the integer division gives x0 = 201/2 = 100.
    const int side = std::min(rgb.width, rgb.height);
    const int x0 = (rgb.width - side) / 2;
    const int y0 = (rgb.height - side) / 2;
    CapturedFrame crop;
    crop.width = side;
    crop.height = side;
    crop.channels = 3;
    for (int y = 0; y < side; ++y) {
        // Each row of the square starts x0 pixels in, and side*3 bytes are appended, so the crop
        // is tightly packed.
        const uint8_t* row = &rgb.pixels[(static_cast<size_t>(y0 + y) * rgb.width + x0) * 3];
        crop.pixels.insert(crop.pixels.end(), row, row + side * 3);
    }
    const CapturedFrame resized = tarsel::ResizeFrame(crop, 256, 256);
    std::vector<float> out(3 * 256 * 256);
    for (int i = 0; i < 256 * 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t b = resized.pixels[static_cast<size_t>(i) * 3 + c];
            // Planar output: channel c fills the 65536 floats starting at c*65536. A byte of 0
            // maps to -1, 255 to 1 and 128 to about 0.0039.
            out[static_cast<size_t>(c) * 65536 + i] = static_cast<float>((b / 255.0 - 0.5) * 2);
        }
    }
    return out;
}

// Holds one classifier for the whole suite. s_colour is a raw alias of s_classifier and is valid
// only between SetUpTestSuite and TearDownTestSuite.
class ClassifierTest : public ::testing::Test {
protected:
    // One load for the suite: each load builds a new environment and session.
    static void SetUpTestSuite() {
        s_classifier = std::make_unique<SceneClassifier>(ModelFile("colour.onnx"));
        s_colour = s_classifier.get();
    }
    static void TearDownTestSuite() { s_classifier.reset(); }
    static std::unique_ptr<SceneClassifier> s_classifier;
    static SceneClassifier* s_colour;
};
std::unique_ptr<SceneClassifier> ClassifierTest::s_classifier;
SceneClassifier* ClassifierTest::s_colour = nullptr;

TEST_F(ClassifierTest, PreprocessMatchesTheLiteralOrderBitForBit) {
    // The sizes cover landscape, portrait, odd widths, an already square input and a frame smaller
    // than the 256x256 output. The seed changes for each size.
    const std::pair<int, int> sizes[] = {{1920, 1080}, {801, 600}, {600, 801}, {256, 256}, {3, 2}};
    unsigned seed = 1;
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const CapturedFrame frame = Noise(width, height, seed++);
        const CapturedFrame before = frame;
        const std::vector<float> got = s_colour->Preprocess(frame);
        const std::vector<float> want = LiteralPreprocess(frame);
        // 196608 is 3 * 256 * 256, one plane per colour.
        ASSERT_EQ(got.size(), 196608u);
        // The bytes are compared rather than the floats, so any change in rounding order fails the
        // test.
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        // Preprocess takes the frame by const reference and must not change it.
        EXPECT_EQ(frame.pixels, before.pixels);
        // A capture's layout, with a fourth byte of its own per pixel: the
        // model sees the same picture.
        const std::vector<float> fromBgrx =
            s_colour->Preprocess(tarsel_test::WithFourthByte(frame, seed));
        // The seed here is the next size's seed, used for the fourth bytes. Those bytes must not
        // reach the output, which must equal the three-channel result.
        ASSERT_EQ(fromBgrx.size(), 196608u);
        EXPECT_EQ(std::memcmp(fromBgrx.data(), want.data(), want.size() * sizeof(float)), 0);
    }
}

// firstInside is where the centre square begins: (1920-1080)/2 = 420 and (801-600)/2 = 100 across,
// and (801-600)/2 = 100 down for the portrait case.
TEST_F(ClassifierTest, CropStartsAtTheCentreSquaresEdge) {
    struct Case {
        int width, height, firstInside;
        bool horizontal;
    } cases[] = {{1920, 1080, 420, true}, {801, 600, 100, true}, {600, 801, 100, false}};
    for (const Case& c : cases) {
        // Blue outside the square, red from its first row or column on.
        CapturedFrame frame = Filled(c.width, c.height, 255, 0, 0);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int along = c.horizontal ? x : y;
                const int side = std::min(c.width, c.height);
                if (along >= c.firstInside && along < c.firstInside + side) {
                    uint8_t* p = &frame.pixels[(static_cast<size_t>(y) * c.width + x) * 3];
                    p[0] = 0;
                    p[2] = 255;
                }
            }
        }
        const std::vector<float> input = s_colour->Preprocess(frame);
        ASSERT_EQ(input.size(), 196608u);
        for (size_t i = 0; i < 65536; ++i) {
            // After the swap, plane 0 is red and must be 1.0 everywhere; plane 2 is blue and must
            // be -1.0.
            ASSERT_EQ(input[i], 1.0f) << c.width << "x" << c.height << " at " << i;
            ASSERT_EQ(input[131072 + i], -1.0f);
        }
    }
}

TEST_F(ClassifierTest, NormalisesAKnownPixel) {
    // The bytes are b=0, g=128, r=255, so the RGB planes must read 1, the value for 128, and -1.
    const std::vector<float> input = s_colour->Preprocess(Filled(256, 256, 0, 128, 255));
    ASSERT_EQ(input.size(), 196608u);
    const float half = static_cast<float>((128 / 255.0 - 0.5) * 2);
    for (size_t i : {size_t{0}, size_t{12345}, size_t{65535}}) {
        EXPECT_EQ(input[i], 1.0f);
        EXPECT_EQ(input[65536 + i], half);
        EXPECT_EQ(input[131072 + i], -1.0f);
    }
    // Each of the 256 table entries must equal the double-precision formula rounded to float, the
    // same as LiteralPreprocess.
    const float* table = tarsel::NormalisationTable();
    for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(table[b], static_cast<float>((b / 255.0 - 0.5) * 2)) << b;
    }
}

TEST_F(ClassifierTest, ColourModelSeesRedAsTheBossScene) {
    struct Case {
        const char* name;
        uint8_t b, g, r;
        int classId;
    } cases[] = {{"blue", 230, 20, 10, 0}, {"red", 10, 30, 240, 1}, {"green", 20, 220, 30, 2}};
    for (const Case& c : cases) {
        const auto result =
            s_colour->Classify(s_colour->Preprocess(Filled(1920, 1080, c.b, c.g, c.r)));
        EXPECT_EQ(result.classId, c.classId) << c.name;
        EXPECT_GT(result.confidence, 0.5f) << c.name;
    }
}

TEST_F(ClassifierTest, UnusableFramesGiveAnEmptyInputThatClassifyRefuses) {
    CapturedFrame twoChannels = Filled(4, 4, 1, 2, 3);
    twoChannels.channels = 2;
    CapturedFrame shortBgrx = Filled(4, 4, 1, 2, 3);
    // Claiming four channels over a buffer of 3 bytes per pixel leaves 48 bytes where 64 are
    // needed.
    shortBgrx.channels = 4;
    CapturedFrame truncated = Filled(10, 10, 1, 2, 3);
    // 20 bytes where 10*10*3 = 300 are needed.
    truncated.pixels.resize(20);
    for (const CapturedFrame& frame :
         {CapturedFrame(), Filled(0, 5, 1, 2, 3), twoChannels, shortBgrx, truncated}) {
        EXPECT_TRUE(s_colour->Preprocess(frame).empty());
    }
    // Classify does not check the length itself; the runtime rejects both the empty input and the
    // 1000-float input with an Ort::Exception.
    EXPECT_THROW(s_colour->Classify(std::vector<float>()), Ort::Exception);
    EXPECT_THROW(s_colour->Classify(std::vector<float>(1000, 0.0f)), Ort::Exception);
}

// The library trims the session's memory with options that must not change
// what the model answers: the reference model gives, to the bit, what a
// session with only the thread and graph settings gives.
TEST(SessionOptions, TheLibrarysSessionAnswersAsAPlainOne) {
    SceneClassifier classifier(ModelFile("reference.onnx"));
    // Sets up the runtime API that the Ort C++ wrappers below rely on, before any Ort object is
    // built.
    tarsel::EnsureOnnxRuntimeApi();
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "plain");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    Ort::Session plain(env, ModelFile("reference.onnx").c_str(), options);
    Ort::AllocatorWithDefaultOptions allocator;
    const std::string inputName = plain.GetInputNameAllocated(0, allocator).get();
    const std::string outputName = plain.GetOutputNameAllocated(0, allocator).get();
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 4> shape = {1, 3, 256, 256};
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<float> input = tarsel::PreprocessFrame(Noise(640, 480, seed));
        const tarsel::ClassificationResult ours = classifier.Classify(input);
        // The tensor wraps input's buffer, so input must stay alive until Run returns.
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(),
                                                            shape.data(), shape.size());
        const char* in = inputName.c_str();
        const char* out = outputName.c_str();
        std::vector<Ort::Value> outputs =
            plain.Run(Ort::RunOptions{nullptr}, &in, &tensor, 1, &out, 1);
        const size_t count = outputs[0].GetTensorTypeAndShapeInfo().GetElementCount();
        // The plain session's scores go through the same ArgMax, so only the session options can
        // differ.
        const tarsel::ClassificationResult theirs =
            tarsel::ArgMax(outputs[0].GetTensorData<float>(), count);
        EXPECT_EQ(ours.classId, theirs.classId);
        // memcmp compares the confidence bits, so a NaN or a change in sign of zero also counts as
        // a difference, which == would not catch.
        EXPECT_EQ(std::memcmp(&ours.confidence, &theirs.confidence, sizeof(float)), 0)
            << ours.confidence << " " << theirs.confidence;
    }
}

TEST(ArgMax, FirstStrictMaximumAboveTheFloor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> scores;
        int classId;
        float confidence;
        // clang-format off
    } cases[] = {
        {{0.2f, 0.7f, 0.7f}, 1, 0.7f},
        {{-20000.0f, -10001.0f}, 0, -10000.0f},
        {{-10000.0f, -10000.0f}, 0, -10000.0f},
        {{}, 0, -10000.0f},
        {{nan, 3.0f}, 1, 3.0f},
        {{nan}, 0, -10000.0f},
        {{1.0f, nan, 2.0f}, 2, 2.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto result = tarsel::ArgMax(c.scores.data(), c.scores.size());
        EXPECT_EQ(result.classId, c.classId);
        EXPECT_EQ(result.confidence, c.confidence);
    }
}

class BadModels : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = ::testing::TempDir() + "tarsel-bad-models";
        // mkdir's result is ignored, so a directory left by an earlier run is reused.
        mkdir(m_dir.c_str(), 0700);
    }
    std::string Write(const char* name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_dir;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(BadModels, EveryBadFileIsACleanException) {
    std::string noise(4096, '\0');
    std::mt19937 random(5);
    for (char& c : noise) c = static_cast<char>(random());
    const std::string reference = ReadFile(ModelFile("reference.onnx"));
    ASSERT_GT(reference.size(), 1000u);
    // clang-format off
    const std::string paths[] = {
        m_dir + "/missing.onnx",
        Write("empty.onnx", ""),
        Write("noise.onnx", noise),
        Write("truncated.onnx", reference.substr(0, reference.size() / 2)),
        m_dir,
    };
    // clang-format on
    for (const std::string& path : paths) {
        try {
            SceneClassifier classifier(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const Ort::Exception& e) {
            // Any load that does not throw is a failure; a throw must carry a non-empty message.
            EXPECT_GT(std::strlen(e.what()), 0u) << path;
        }
    }
}

TEST_F(BadModels, AModelWithAnotherInputShapeFailsAtClassify) {
    // This model loads without error; the shape mismatch shows only when Run is given the
    // 3x256x256 input.
    SceneClassifier classifier(ModelFile("wrong_input.onnx"));
    const std::vector<float> input = classifier.Preprocess(Filled(300, 300, 1, 2, 3));
    try {
        classifier.Classify(input);
        ADD_FAILURE() << "classified with the wrong input shape";
    } catch (const Ort::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("dimensions"), std::string::npos) << e.what();
    }
}

}  // namespace
