// A scene classifier linked in place of the ONNX one: its input is a plain
// picture of the right size, and Classify waits while the test holds it, so
// a test can act while the model runs.
#ifndef TARSEL_TESTS_BLOCKING_CLASSIFIER_H
#define TARSEL_TESTS_BLOCKING_CLASSIFIER_H

namespace blocking_classifier {

// Classify calls from now on wait until Release.
void Hold();
// Waits until a Classify call is waiting.
void WaitUntilRunning();
// Lets the waiting Classify calls and every later one return class 0.
void Release();

}  // namespace blocking_classifier

#endif  // TARSEL_TESTS_BLOCKING_CLASSIFIER_H
