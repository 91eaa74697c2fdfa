// frames.jsonl: one line per recorded frame, written as each is saved so a
// recording cut short keeps every line of the frames it holds.
#ifndef TARSEL_HOST_FRAME_LOG_H
#define TARSEL_HOST_FRAME_LOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarsel_host {

struct RecordedFrame {
    int frame = 0;      // counted from 1
    uint64_t time = 0;  // milliseconds since the epoch, as the monitor stamps frames
    std::string file;   // the stored JPEG, relative to the folder
    std::string input;  // the model's 256 x 256 picture (PNG), relative to the folder
    int width = 0;      // the captured size
    int height = 0;
    bool classified = false;
    int classId = -1;
    float score = 0.0f;        // the model's largest output, as it gave it
    float probability = 0.0f;  // that class's probability (see ModelRunner)
    std::string label;         // empty when none was given
};

std::string FrameLogLine(const RecordedFrame& frame);
// Every line of the file; false, with the file's line number, on a malformed
// one, on a frame number that repeats and on a time earlier than the time of
// the frame numbered before it.
bool ReadFrameLog(const std::string& path, std::vector<RecordedFrame>& frames, std::string& error);

}  // namespace tarsel_host

#endif  // TARSEL_HOST_FRAME_LOG_H
