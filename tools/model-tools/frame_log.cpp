/*
 * Writes and reads the frames.jsonl format. FrameLogLine turns one RecordedFrame into a
 * single-line JSON object, and ReadFrameLog parses a file of such lines back into RecordedFrames.
 * Reading is all-or-nothing: every non-blank line is parsed into a local vector along with its
 * line number. CheckOrder then validates the whole set, and only if both steps pass are the frames
 * appended to the caller's vector. Classification fields are written only for classified frames
 * and the label only when non-empty, so reading treats absent fields as their defaults.
 */
#include "frame_log.h"

#include <json/json.h>

#include <fstream>
#include <map>

#include "utf8_path.h"

namespace tarsel_host {

namespace {

// One recording: each frame number once, and the times not running backwards
// in frame order (the order replay keeps them in). lines holds each frame's
// line number in the file.
bool CheckOrder(const std::string& path, const std::vector<RecordedFrame>& frames,
                const std::vector<int>& lines, std::string& error) {
    // The map keyed by frame number does two jobs. emplace fails on a repeat, which detects
    // duplicates. Because std::map is ordered, it also yields the frames in ascending frame-number
    // order for the time check, whatever order the file lists them in.
    std::map<int, size_t> byNumber;
    for (size_t i = 0; i < frames.size(); ++i) {
        // On a repeat, first.first points at the earlier entry, whose index gives the earlier line
        // number for the message.
        const auto first = byNumber.emplace(frames[i].frame, i);
        if (!first.second) {
            error = path + ":" + std::to_string(lines[i]) + ": frame " +
                    std::to_string(frames[i].frame) + " again (line " +
                    std::to_string(lines[first.first->second]) +
                    "): frame numbers repeat, as when two recordings share one folder";
            return false;
        }
    }
    // The walk goes in frame-number order: with frame 1 at time 100 and frame 2 at time 90, frame
    // 2 fails. Equal times pass, since only a strictly smaller time is refused.
    const RecordedFrame* previous = nullptr;
    int previousLine = 0;
    for (const auto& entry : byNumber) {
        const RecordedFrame& frame = frames[entry.second];
        if (previous != nullptr && frame.time < previous->time) {
            error = path + ":" + std::to_string(lines[entry.second]) + ": frame " +
                    std::to_string(frame.frame) + " has a time before frame " +
                    std::to_string(previous->frame) + "'s (line " + std::to_string(previousLine) +
                    "): times run backwards";
            return false;
        }
        previous = &frame;
        previousLine = lines[entry.second];
    }
    return true;
}

}  // namespace

std::string FrameLogLine(const RecordedFrame& frame) {
    Json::Value line(Json::objectValue);
    line["frame"] = frame.frame;
    // The time is written as an unsigned 64-bit value so that millisecond epoch stamps, which
    // exceed the int range, survive.
    line["time"] = Json::UInt64(frame.time);
    line["file"] = frame.file;
    line["input"] = frame.input;
    line["width"] = frame.width;
    line["height"] = frame.height;
    if (frame.classified) {
        line["classId"] = frame.classId;
        line["score"] = frame.score;
        line["probability"] = frame.probability;
    }
    if (!frame.label.empty()) line["label"] = frame.label;
    // Empty indentation makes the writer emit the object on one line, which the
    // one-object-per-line file needs.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, line);
}

bool ReadFrameLog(const std::string& path, std::vector<RecordedFrame>& frames, std::string& error) {
    std::ifstream in(tarsel_tools::PathOf(path));
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    int number = 0;
    std::vector<RecordedFrame> read;
    std::vector<int> lines;
    // number counts every physical line, blank ones included, so error messages point at the
    // file's real line.
    for (std::string text; std::getline(in, text);) {
        ++number;
        // Lines holding only spaces, tabs or a carriage return are skipped, such as a trailing
        // empty line or CRLF endings.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json::Value line;
        std::string why;
        // Only file and frame are required; any other missing or mistyped field falls back to the
        // default below rather than failing.
        if (!reader->parse(text.data(), text.data() + text.size(), &line, &why) ||
            !line.isObject() || !line["file"].isString() || !line["frame"].isInt()) {
            error = path + ":" + std::to_string(number) + ": not a frame line";
            return false;
        }
        RecordedFrame frame;
        frame.frame = line["frame"].asInt();
        frame.time = line["time"].isUInt64() ? line["time"].asUInt64() : 0;
        frame.file = line["file"].asString();
        frame.input = line["input"].isString() ? line["input"].asString() : "";
        frame.width = line["width"].isInt() ? line["width"].asInt() : 0;
        frame.height = line["height"].isInt() ? line["height"].asInt() : 0;
        // classified follows the presence of an integer classId, matching FrameLogLine, which
        // writes classId only for classified frames.
        frame.classified = line["classId"].isInt();
        frame.classId = frame.classified ? line["classId"].asInt() : -1;
        // Recordings before the score had its name call it "confidence".
        const Json::Value& score = line["score"].isNumeric() ? line["score"] : line["confidence"];
        frame.score = score.isNumeric() ? score.asFloat() : 0.0f;
        frame.probability = line["probability"].isNumeric() ? line["probability"].asFloat() : 0.0f;
        if (line["label"].isString()) frame.label = line["label"].asString();
        read.push_back(std::move(frame));
        lines.push_back(number);
    }
    // A failed check leaves frames untouched, since nothing read has been appended yet.
    if (!CheckOrder(path, read, lines, error)) return false;
    frames.insert(frames.end(), read.begin(), read.end());
    return true;
}

}  // namespace tarsel_host
