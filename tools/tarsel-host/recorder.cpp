/*
 * Writes what the library delivers into an output folder. Each frame arrives as base64 JPEG inside
 * a JSON array, is decoded, written as its own file and noted as a SavedFrame under the mutex. A
 * log line announcing a forward batch sets a flag that makes the next frame batch forward and
 * starts a new boss sequence; a batch without the flag is backward. Finish writes index.json and
 * an HTML contact sheet from the saved list, or stops at the first earlier write failure.
 */
#include "recorder.h"

#include <json/json.h>

#include <cstdio>
#include <filesystem>

#include "base64_decode.h"
#include "contact_sheet.h"
#include "file_bytes.h"
#include "utf8_path.h"

namespace tarsel_host {

namespace {

// One frame of a batch as read from the JSON, before it is written to disk.
struct Parsed {
    std::string base64;
    uint32_t classId;
    uint64_t timestamp;
};

// Unparsable or non-array input gives an empty batch. Items that are not objects are skipped, and
// missing fields read as empty text or 0.
std::vector<Parsed> ParseBatch(const char* json) {
    std::vector<Parsed> frames;
    Json::Value root;
    Json::Reader reader;
    if (json == nullptr || !reader.parse(json, root) || !root.isArray()) return frames;
    for (const Json::Value& item : root) {
        if (!item.isObject()) continue;
        frames.push_back(
            {item["base64"].asString(), item["classId"].asUInt(), item["timestamp"].asUInt64()});
    }
    return frames;
}

}  // namespace

// Creates the whole folder path, then writes and removes a probe file, so a folder that exists but
// cannot be written fails here rather than at the first frame.
bool Recorder::Open(const std::string& folder, std::string& error) {
    m_folder = folder;
    std::error_code made;
    std::filesystem::create_directories(tarsel_tools::PathOf(folder), made);
    if (made) {
        error = "cannot create the output folder " + folder + ": " + made.message();
        return false;
    }
    const std::string probe = folder + "/.write-test";
    if (!WriteBytes(probe, "x", 1)) {
        error = "cannot write into the output folder " + folder;
        return false;
    }
    std::error_code ignored;
    // A probe left behind is not treated as an error.
    std::filesystem::remove(tarsel_tools::PathOf(probe), ignored);
    return true;
}

void Recorder::OnLogLine(const std::string& line) {
    // The library announces a forward batch just before delivering it.
    if (line.find(" 张图片 (forward)") != std::string::npos) ExpectForwardBatch();
}

void Recorder::ExpectForwardBatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each announcement starts a new boss sequence, so all files of one boss scene share its
    // number.
    m_nextIsForward = true;
    ++m_bossSequence;
}

void Recorder::OnFrameBatch(int classId, const char* json) {
    // The counters are atomic because the status line reads them without the lock. Delivery
    // numbers start at 1.
    const int delivery = ++m_deliveries;
    const std::vector<Parsed> frames = ParseBatch(json);
    m_frames += static_cast<int>(frames.size());
    std::string kind;
    int sequence;
    {
        // The flag is consumed under the lock, so only the first batch after an announcement is
        // forward. An announcement followed by two batches gives forward then backward, both in
        // the same sequence.
        std::lock_guard<std::mutex> lock(m_mutex);
        kind = m_nextIsForward ? "forward" : "backward";
        m_nextIsForward = false;
        sequence = m_bossSequence;
    }
    (void)classId;
    for (size_t i = 0; i < frames.size(); ++i) {
        SavedFrame frame;
        // For example, the second frame of forward delivery 5 in boss sequence 2 is named
        // boss2-d5-forward-2.jpg.
        frame.file = "boss" + std::to_string(sequence) + "-d" + std::to_string(delivery) + "-" +
                     kind + "-" + std::to_string(i + 1) + ".jpg";
        frame.kind = kind;
        frame.delivery = delivery;
        frame.sequence = sequence;
        frame.classId = frames[i].classId;
        frame.timestamp = frames[i].timestamp;
        Save(frames[i].base64, frame);
    }
}

// Each call is one speech window with its own number. delivery stays 0, since speech frames do not
// come through the frame callback.
void Recorder::AddSpeech(const char* json) {
    const std::vector<Parsed> frames = ParseBatch(json);
    m_frames += static_cast<int>(frames.size());
    int window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = ++m_speechWindow;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SavedFrame frame;
        frame.file = "speech" + std::to_string(window) + "-" + std::to_string(i + 1) + ".jpg";
        frame.kind = "speech";
        frame.sequence = window;
        frame.classId = frames[i].classId;
        frame.timestamp = frames[i].timestamp;
        Save(frames[i].base64, frame);
    }
}

// Only the name, size and kind are set, and the file name is used exactly as the caller gave it.
void Recorder::AddScreenshot(const char* base64, int width, int height, const std::string& name) {
    SavedFrame frame;
    frame.file = name;
    frame.kind = "screenshot";
    frame.width = width;
    frame.height = height;
    Save(base64 != nullptr ? base64 : "", frame);
}

// Decoding and writing happen outside the lock, so a slow disk does not hold up other callbacks.
// Only the first failed write is kept, and the frame is listed even when its file could not be
// written.
void Recorder::Save(const std::string& base64, SavedFrame frame) {
    const std::vector<uint8_t> jpeg = tarsel_tools::Base64Decode(base64);
    const bool written = WriteBytes(m_folder + "/" + frame.file, jpeg.data(), jpeg.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!written && m_writeError.empty())
        m_writeError = "cannot write " + m_folder + "/" + frame.file;
    m_saved.push_back(std::move(frame));
}

// Uses the save order: a frame is last of its batch when the next saved frame has another delivery
// number, or when there is none. With deliveries 3, 3, 4, the second frame of delivery 3 is last
// of its batch. Timestamps missing from the map keep source 0.
void Recorder::NameSources(const std::map<uint64_t, int>& frameOfTime) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_saved.size(); ++i) {
        SavedFrame& frame = m_saved[i];
        const auto it = frameOfTime.find(frame.timestamp);
        if (it != frameOfTime.end()) frame.source = it->second;
        const bool lastOfBatch =
            i + 1 == m_saved.size() || m_saved[i + 1].delivery != frame.delivery;
        frame.switchPoint = frame.kind == "forward" && lastOfBatch;
    }
}

bool Recorder::WriteFailed(std::string& error) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writeError.empty()) return false;
    error = m_writeError;
    return true;
}

// Returns a copy, so callers can read it while callbacks keep appending.
std::vector<SavedFrame> Recorder::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saved;
}

bool Recorder::Finish(std::string& error) {
    // Copied before the lock below is taken, because Frames locks the same non-recursive mutex
    // itself.
    const std::vector<SavedFrame> frames = Frames();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_writeError.empty()) {
            error = m_writeError;
            return false;
        }
    }
    Json::Value index(Json::arrayValue);
    for (const SavedFrame& frame : frames) {
        Json::Value item(Json::objectValue);
        item["file"] = frame.file;
        item["kind"] = frame.kind;
        item["delivery"] = frame.delivery;
        item["sequence"] = frame.sequence;
        item["classId"] = frame.classId;
        item["timestamp"] = static_cast<Json::UInt64>(frame.timestamp);
        // Width and height go only into screenshot entries, and source and switch only when set,
        // so ordinary entries stay short.
        if (frame.kind == "screenshot") {
            item["width"] = frame.width;
            item["height"] = frame.height;
        }
        if (frame.source > 0) item["source"] = frame.source;
        if (frame.switchPoint) item["switch"] = true;
        index.append(item);
    }
    // Both texts are built in memory first; a failure writing either file gives the same message.
    const std::string json = Json::StyledWriter().write(index);
    const std::string html = ContactSheet(frames);
    if (!WriteBytes(m_folder + "/index.json", json.data(), json.size()) ||
        !WriteBytes(m_folder + "/index.html", html.data(), html.size())) {
        error = "cannot write the index into " + m_folder;
        return false;
    }
    return true;
}

}  // namespace tarsel_host
