/*
 * Runs the library's scene classifier with the library's own preprocessing. A frame is made
 * square, normalised into the reused m_input buffer, then classified, and the time spent in
 * Classify adds up in m_inferenceMs. Load has to succeed before any classification, since Run uses
 * m_classifier directly.
 */
#include "model_runner.h"

#include <chrono>
#include <exception>

#include "classifier/model_path.h"
#include "log/texts.h"

namespace tarsel_host {

bool ModelRunner::Load(const std::string& path, std::string& error) {
    try {
        m_classifier = std::make_unique<tarsel::SceneClassifier>(tarsel::MakeModelPath(path));
    } catch (const std::exception& e) {
        // A construction failure is reported with the library's own load-failure text.
        error = tarsel::texts::ModelLoadFailed(e.what());
        return false;
    }
    return true;
}

bool ModelRunner::ClassifyFrame(const tarsel::CapturedFrame& frame, tarsel::CapturedFrame& square,
                                tarsel::ClassificationResult& result, std::string& error) {
    // square is the caller's buffer, refilled in place, so the caller can keep the picture the
    // model receives.
    tarsel::ClassifierSquareInto(frame, square);
    return ClassifySquare(square, result, error);
}

bool ModelRunner::ClassifySquare(const tarsel::CapturedFrame& square,
                                 tarsel::ClassificationResult& result, std::string& error) {
    tarsel::NormaliseSquareInto(square, m_input);
    // An empty input after normalising means the square could not be used.
    if (m_input.empty()) {
        error = "not a picture the model can take";
        return false;
    }
    return Run(result, error);
}

bool ModelRunner::Run(tarsel::ClassificationResult& result, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    try {
        result = m_classifier->Classify(m_input);
    } catch (const std::exception& e) {
        // What a live pass would log as its failure.
        error = tarsel::texts::PassException(e.what());
        return false;
    }
    // Only successful runs add to the total; a failed Classify adds nothing.
    m_inferenceMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace tarsel_host
