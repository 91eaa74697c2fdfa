// The library's classifier, run by the model tools exactly as a live pass
// runs it: the same preprocessing and the same session settings.
#ifndef TARSEL_HOST_MODEL_RUNNER_H
#define TARSEL_HOST_MODEL_RUNNER_H

#include <memory>
#include <string>
#include <vector>

#include "image/captured_frame.h"
#include "classifier/scene_classifier.h"

namespace tarsel_host {

class ModelRunner {
public:
    // False with the library's own line on a model that does not load.
    bool Load(const std::string& path, std::string& error);

    // A picture as a pass captures it (any size); square receives the
    // model's 256 x 256 picture. False with the library's reason when the
    // model cannot run on it (a wrong input shape or output type).
    bool ClassifyFrame(const tarsel::CapturedFrame& frame, tarsel::CapturedFrame& square,
                       tarsel::ClassificationResult& result, std::string& error);
    // The model's 256 x 256 picture itself, as record saves it.
    bool ClassifySquare(const tarsel::CapturedFrame& square, tarsel::ClassificationResult& result,
                        std::string& error);
    // The last answer's class as a probability: the model's outputs, when
    // they already are probabilities (each in [0, 1], summing to 1), else
    // their softmax, as the outputs of most classifiers are logits.
    float Probability() const { return m_probability; }
    // Milliseconds spent in the model, summed over the calls so far.
    double InferenceMilliseconds() const { return m_inferenceMs; }

private:
    bool Run(tarsel::ClassificationResult& result, std::string& error);

    std::unique_ptr<tarsel::SceneClassifier> m_classifier;
    std::vector<float> m_input;
    std::vector<float> m_scores;
    float m_probability = 0.0f;
    double m_inferenceMs = 0.0;
};

}  // namespace tarsel_host

#endif  // TARSEL_HOST_MODEL_RUNNER_H
