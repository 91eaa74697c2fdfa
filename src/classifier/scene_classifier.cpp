#include "classifier/scene_classifier.h"

#include <array>

#include "image/frame_ops.h"
#include "classifier/onnx_api.h"

namespace tarsel {

namespace {

constexpr int32_t kSide = 256;
constexpr size_t kPlane = static_cast<size_t>(kSide) * kSide;

// The API must be in place before the first wrapper member is built.
Ort::Env MakeEnv() {
    EnsureOnnxRuntimeApi();
    return Ort::Env(ORT_LOGGING_LEVEL_WARNING, "TestImageClassifier");
}

std::string TakeName(Ort::AllocatedStringPtr name) {
    return std::string(name.get());
}

}  // namespace

const float* NormalisationTable() {
    // Float shortcuts such as b * (2 / 255.f) - 1 differ in the last bit for
    // most byte values; the table holds the exact double expression.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int b = 0; b < 256; ++b) {
            values[static_cast<size_t>(b)] = static_cast<float>((b / 255.0 - 0.5) * 2);
        }
        return values;
    }();
    return table.data();
}

SceneClassifier::SceneClassifier(const ModelPath& modelPath) : m_env(MakeEnv()) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // The memory pattern plans one block for all of a run's buffers and keeps
    // it: about 4 MB more resident for the same results. The arena stays:
    // without it the run's buffers go back to the heap between runs, and the
    // heap, shared with the frames' texts, ends up holding more, not less.
    options.DisableMemPattern();
    m_session = Ort::Session(m_env, modelPath.c_str(), options);
    m_inputName = TakeName(m_session.GetInputNameAllocated(0, m_allocator));
    m_outputName = TakeName(m_session.GetOutputNameAllocated(0, m_allocator));
    m_memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
}

std::vector<float> SceneClassifier::Preprocess(const CapturedFrame& frame) const {
    return PreprocessFrame(frame);
}

void SceneClassifier::PreprocessInto(const CapturedFrame& frame, std::vector<float>& input) {
    PreprocessFrameInto(frame.View(), input, m_resized);
}

void SceneClassifier::PreprocessInto(const FrameView& frame, std::vector<float>& input) {
    PreprocessFrameInto(frame, input, m_resized);
}

std::vector<float> PreprocessFrame(const CapturedFrame& frame) {
    std::vector<float> input;
    CapturedFrame resized;
    PreprocessFrameInto(frame, input, resized);
    return input;
}

void PreprocessFrameInto(const CapturedFrame& frame, std::vector<float>& input,
                         CapturedFrame& resized) {
    PreprocessFrameInto(frame.View(), input, resized);
}

void PreprocessFrameInto(const FrameView& frame, std::vector<float>& input,
                         CapturedFrame& resized) {
    ClassifierSquareInto(frame, resized);
    NormaliseSquareInto(resized, input);
}

void ClassifierSquareInto(const CapturedFrame& frame, CapturedFrame& square) {
    ClassifierSquareInto(frame.View(), square);
}

void ClassifierSquareInto(const FrameView& frame, CapturedFrame& square) {
    const size_t bytesPerPixel =
        frame.channels == 3 || frame.channels == 4 ? static_cast<size_t>(frame.channels) : 0u;
    const size_t stride = static_cast<size_t>(frame.width) * bytesPerPixel;
    if (frame.pixels == nullptr || frame.width < 1 || frame.height < 1 || bytesPerPixel == 0 ||
        frame.bytes < stride * static_cast<size_t>(frame.height)) {
        square.pixels.clear();
        square.width = square.height = square.channels = 0;
        return;
    }
    // Same values as swapping the whole frame to RGB, copying the centre square
    // and resizing the copy, with less work: the resize treats channels alike,
    // so it runs on the square in place (source stride, no copy) and the
    // normalisation reads red from the third byte. A captured frame's fourth
    // byte is left out as the rows are read, so the model sees the same
    // picture from either layout.
    const int32_t side = frame.width < frame.height ? frame.width : frame.height;
    const size_t x0 = static_cast<size_t>((frame.width - side) / 2);
    const size_t y0 = static_cast<size_t>((frame.height - side) / 2);
    const uint8_t* origin = frame.pixels + y0 * stride + x0 * bytesPerPixel;
    if (bytesPerPixel == 4) {
        ResizeBgrxToBgrInto(origin, side, side, stride, kSide, kSide, square);
    } else {
        ResizePixelsInto(origin, side, side, stride, 3, kSide, kSide, square);
    }
}

void NormaliseSquareInto(const CapturedFrame& square, std::vector<float>& input) {
    // Failures empty the input; success keeps its size (growing from empty
    // would clear every element first).
    if (square.width != kSide || square.height != kSide || square.channels != 3 ||
        square.pixels.size() < 3 * kPlane) {
        input.clear();
        return;
    }
    const float* table = NormalisationTable();
    input.resize(3 * kPlane);  // every element is written below
    float* red = input.data();
    float* green = red + kPlane;
    float* blue = green + kPlane;
    const uint8_t* p = square.pixels.data();
    for (size_t i = 0; i < kPlane; ++i, p += 3) {
        blue[i] = table[p[0]];
        green[i] = table[p[1]];
        red[i] = table[p[2]];
    }
}

ClassificationResult SceneClassifier::Classify(const std::vector<float>& input,
                                               std::vector<float>* scores) {
    const std::array<int64_t, 4> shape = {1, 3, kSide, kSide};
    // Wraps the caller's vector without a copy; ONNX Runtime refuses a buffer
    // too small for the shape.
    Ort::Value tensor = Ort::Value::CreateTensor<float>(m_memory, const_cast<float*>(input.data()),
                                                        input.size(), shape.data(), shape.size());
    const char* inputName = m_inputName.c_str();
    const char* outputName = m_outputName.c_str();
    std::vector<Ort::Value> outputs =
        m_session.Run(Ort::RunOptions{nullptr}, &inputName, &tensor, 1, &outputName, 1);
    if (outputs.empty() || !outputs[0].IsTensor()) {
        throw Ort::Exception("model output 0 is not a tensor", ORT_INVALID_GRAPH);
    }
    Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
    // Read as floats only what is floats: another element type could be
    // narrower than the bytes read.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        throw Ort::Exception("model output 0 is not a float tensor", ORT_INVALID_GRAPH);
    }
    const size_t count = info.GetElementCount();
    const float* values = outputs[0].GetTensorData<float>();
    if (scores != nullptr) scores->assign(values, values + count);
    return ArgMax(values, count);
}

ClassificationResult ArgMax(const float* scores, size_t n) {
    ClassificationResult best;
    best.classId = 0;
    best.confidence = -10000.0f;
    for (size_t i = 0; i < n; ++i) {
        if (scores[i] > best.confidence) {
            best.classId = static_cast<int32_t>(i);
            best.confidence = scores[i];
        }
    }
    return best;
}

}  // namespace tarsel
