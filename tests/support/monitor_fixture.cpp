/*
 * Drives the scene history by hand for the monitor tests and records what it delivers. SetUp
 * points the history's frame callback at the recorder. Start, Keep and Stop then stand in for the
 * worker's steps, and Take hands the tests the deliveries seen since the last Take.
 */
#include "support/monitor_fixture.h"

#include <json/json.h>

#include <ostream>

namespace tarsel_test {

std::string ColourModel() {
    return std::string(TARSEL_MODEL_DIR) + "/colour.onnx";
}

// Prints a delivery as {3: f1 f2}, so gtest failures show which frames went to which class.
std::ostream& operator<<(std::ostream& out, const Delivery& delivery) {
    out << "{" << delivery.classId << ":";
    for (const std::string& frame : delivery.frames) out << " " << frame;
    return out << "}";
}

std::vector<tarsel::stPicData> ParseFrames(const std::string& json) {
    Json::Value root;
    Json::Reader reader;
    std::vector<tarsel::stPicData> frames;
    // Malformed text fails the test without aborting it and yields no frames. Absent members read
    // as an empty string or zero.
    if (!reader.parse(json, root) || !root.isArray()) {
        ADD_FAILURE() << "not a JSON array: " << json;
        return frames;
    }
    for (const Json::Value& item : root) {
        tarsel::stPicData frame;
        frame.base64 = item["base64"].asString();
        frame.classId = item["classId"].asUInt();
        frame.timestamp = item["timestamp"].asUInt64();
        frames.push_back(frame);
    }
    return frames;
}

void DeliveryRecorder::On(int classId, const char* json, void* self) {
    auto* recorder = static_cast<DeliveryRecorder*>(self);
    Delivery delivery{classId, {}};
    // Parsing happens before the lock is taken. The hook runs after the lock is released, so a
    // hook may call Take or RawTexts without deadlocking.
    for (const tarsel::stPicData& frame : ParseFrames(json))
        delivery.frames.push_back(frame.base64);
    {
        std::lock_guard<std::mutex> lock(recorder->m_mutex);
        recorder->m_deliveries.push_back(delivery);
        recorder->m_raw.push_back(json);
    }
    if (recorder->onDelivery) recorder->onDelivery(classId);
}

std::vector<Delivery> DeliveryRecorder::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Delivery> out;
    // Swapping empties the list, so each delivery is returned once; RawTexts copies and keeps
    // everything.
    out.swap(m_deliveries);
    return out;
}

std::vector<std::string> DeliveryRecorder::RawTexts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_raw;
}

void MonitorSteps::SetUp() {
    m_history.SetFrameCallback(&DeliveryRecorder::On, &m_recorder);
}

void MonitorSteps::Start(int historySize, int forward, int backward) {
    m_tuning.SetCaptureInterval(3600);
    m_tuning.SetHistorySize(historySize);
    m_tuning.SetForwardWindows(forward);
    m_tuning.SetBackwardWindows(backward);
    m_history.Begin(static_cast<size_t>(historySize));
    // The log is cleared after the start, so a test sees only what follows it.
    m_log.Clear();
}

void MonitorSteps::Stop() {
    m_history.Release();
}

tarsel::stPicData MonitorSteps::Frame(int n, uint32_t classId) {
    tarsel::stPicData frame;
    frame.base64 = "f" + std::to_string(n);
    frame.classId = classId;
    frame.timestamp = static_cast<uint64_t>(n);
    return frame;
}

void MonitorSteps::Keep(const tarsel::stPicData& frame) {
    m_history.Keep(frame);
}

void MonitorSteps::KeepMany(int first, int last, uint32_t classId) {
    // The range is inclusive: KeepMany(3, 5, c) keeps f3, f4 and f5, in that order.
    for (int n = first; n <= last; ++n) Keep(Frame(n, classId));
}

}  // namespace tarsel_test
