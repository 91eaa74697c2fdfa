/*
 * Wraps the library's SceneClassifier for the tools. Load builds it from a path. ClassifyFrame
 * squares a captured picture and hands it to ClassifySquare, which normalises it into the reused
 * m_input buffer before Run invokes the classifier. Run also accumulates inference time and stores
 * the winning class's probability, which Probability() reports until the next successful call.
 * Load must succeed before any classify call, since Run dereferences m_classifier.
 */
#include "model_runner.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "classifier/model_path.h"
#include "log/texts.h"

namespace tarsel_host {

namespace {

float ProbabilityOf(const std::vector<float>& scores, int32_t best) {
    // A class index outside the scores gives 0 rather than reading past the vector.
    if (best < 0 || static_cast<size_t>(best) >= scores.size()) return 0.0f;
    double sum = 0.0;
    bool probabilities = true;
    for (float score : scores) {
        // The negated test also marks NaN as not a probability, because every comparison with NaN
        // is false.
        if (!(score >= 0.0f && score <= 1.0f)) probabilities = false;
        sum += score;
    }
    // Outputs 0.2, 0.7, 0.1 sum to 1 and are returned as they are; outputs 2, 1, 0 fall through to
    // the softmax.
    if (probabilities && std::fabs(sum - 1.0) < 1e-3) return scores[static_cast<size_t>(best)];
    // exp(x - max) keeps every term finite.
    const double top = scores[static_cast<size_t>(best)];
    double total = 0.0;
    for (float score : scores) {
        if (std::isfinite(score)) total += std::exp(static_cast<double>(score) - top);
    }
    // The best class's own term is exp(0) = 1, so 1 / total is its softmax. With scores 2, 1, 0
    // and best 0, total ≈ 1 + 0.368 + 0.135 = 1.503, giving about 0.665.
    return static_cast<float>(1.0 / total);
}

}  // namespace

bool ModelRunner::Load(const std::string& path, std::string& error) {
    try {
        m_classifier = std::make_unique<tarsel::SceneClassifier>(tarsel::MakeModelPath(path));
    } catch (const std::exception& e) {
        error = tarsel::texts::ModelLoadFailed(e.what());
        return false;
    }
    return true;
}

bool ModelRunner::ClassifyFrame(const tarsel::CapturedFrame& frame, tarsel::CapturedFrame& square,
                                tarsel::ClassificationResult& result, std::string& error) {
    tarsel::ClassifierSquareInto(frame, square);
    return ClassifySquare(square, result, error);
}

bool ModelRunner::ClassifySquare(const tarsel::CapturedFrame& square,
                                 tarsel::ClassificationResult& result, std::string& error) {
    tarsel::NormaliseSquareInto(square, m_input);
    if (m_input.empty()) {
        error = "not a picture the model can take";
        return false;
    }
    return Run(result, error);
}

bool ModelRunner::Run(tarsel::ClassificationResult& result, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    try {
        result = m_classifier->Classify(m_input, &m_scores);
    } catch (const std::exception& e) {
        // What a live pass would log as its failure.
        error = tarsel::texts::PassException(e.what());
        return false;
    }
    // Time is added only when the classifier returned, so a throwing call adds nothing.
    m_inferenceMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m_probability = ProbabilityOf(m_scores, result.classId);
    return true;
}

}  // namespace tarsel_host
