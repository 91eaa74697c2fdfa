// tarsel-host classify: the model on picture files through the library's own
// preprocessing, and against labels the confusion matrix with each class's
// precision and recall.
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "command_support.h"
#include "model_tools.h"
#include "contact_sheet.h"
#include "frame_log.h"
#include "log/logger.h"
#include "model_runner.h"
#include "picture_files.h"
#include "utf8_path.h"

namespace tarsel_host {

namespace {

namespace fs = std::filesystem;

const char kClassifyHelp[] =
    "usage: tarsel-host classify --model FILE [--labels FILE.jsonl] [--json FILE]\n"
    "                            [--html FILE] PATH...\n"
    "\n"
    "Runs the model on JPEG and PNG pictures with the library's own preprocessing\n"
    "(the model input a live pass makes of the same picture) and prints each\n"
    "picture's class, its score and probability, and the inference time. The score\n"
    "is the model's largest output as it gives it; the probability is that output\n"
    "when the outputs already are probabilities (each in [0, 1], summing to 1),\n"
    "else their softmax (the outputs taken as logits). PATH is a picture or a\n"
    "folder: a folder's subfolders named by class id label the pictures in them;\n"
    "a folder written by tarsel-host record is classified from its model pictures\n"
    "(NNNNNN-input.png) with the labels it recorded. --labels takes the labels of\n"
    "the named files from a frames.jsonl. With labels, prints the confusion matrix\n"
    "and each class's precision and recall; --json and --html write them, the\n"
    "page with the misclassified pictures shown. A frames.jsonl whose frame\n"
    "numbers repeat or whose times run backwards is refused, naming the line.\n"
    "\n"
    "examples:\n"
    "  tarsel-host classify --model scene.onnx labelled/\n"
    "  tarsel-host classify --model scene.onnx --html report.html boss-fight/\n";

struct Item {
    std::string path;
    bool square = false;  // the model's own 256 x 256 picture, as record saves it
    bool labelled = false;
    int label = 0;
    bool classified = false;
    tarsel::ClassificationResult result;
    float probability = 0.0f;
    std::string error;
};

// Digits only, one to nine of them, so atoi always fits in an int: "007" gives 7, while "-1", ""
// and "1234567890" are refused.
bool ClassIdOf(const std::string& text, int& id) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    id = std::atoi(text.c_str());
    return true;
}

// Each recorded frame gives one item, its path built under folder from the frame's input picture
// when there is one, else its file. When ReadFrameLog fails, error is set and no items are added;
// the caller checks error.
void AddRecordedFolder(const std::string& folder, std::vector<Item>& items, std::string& error) {
    std::vector<RecordedFrame> frames;
    if (!ReadFrameLog(folder + "/frames.jsonl", frames, error)) return;
    for (const RecordedFrame& frame : frames) {
        Item item;
        item.path = tarsel_tools::Utf8Of(
            tarsel_tools::PathOf(folder) /
            tarsel_tools::PathOf(frame.input.empty() ? frame.file : frame.input));
        item.square = !frame.input.empty();
        // A frame whose label is not a class id stays unlabelled.
        item.labelled = ClassIdOf(frame.label, item.label);
        items.push_back(item);
    }
}

void AddFolder(const std::string& folder, std::vector<Item>& items) {
    for (const std::string& path : PicturesUnder(folder)) {
        Item item;
        item.path = path;
        // Labelled by the first folder under the one given, when it is a class id.
        const fs::path relative =
            tarsel_tools::PathOf(path).lexically_relative(tarsel_tools::PathOf(folder));
        // "3/a.png" has two parts and is labelled 3, as is "3/x/a.png"; a picture directly in
        // folder has one part and stays unlabelled.
        if (std::distance(relative.begin(), relative.end()) > 1) {
            item.labelled = ClassIdOf(tarsel_tools::Utf8Of(*relative.begin()), item.label);
        }
        items.push_back(item);
    }
}

// Labels are keyed by bare file name, under both the frame's file and its input names, so items
// match by name whatever folder they are in. A later frame with the same name overrides an earlier
// one, and frames whose label is not a class id are skipped.
bool ApplyLabels(const std::string& path, std::vector<Item>& items, std::string& error) {
    std::vector<RecordedFrame> frames;
    if (!ReadFrameLog(path, frames, error)) return false;
    std::map<std::string, int> labels;
    for (const RecordedFrame& frame : frames) {
        int id = 0;
        if (!ClassIdOf(frame.label, id)) continue;
        labels[frame.file] = id;
        if (!frame.input.empty()) labels[frame.input] = id;
    }
    for (Item& item : items) {
        const auto it =
            labels.find(tarsel_tools::Utf8Of(tarsel_tools::PathOf(item.path).filename()));
        if (it == labels.end()) continue;
        item.labelled = true;
        item.label = it->second;
    }
    return true;
}

// Counts of (label, predicted) pairs over the classified and labelled items; missing pairs count
// 0.
struct Matrix {
    std::vector<int> classes;               // sorted: every label and prediction
    std::map<std::pair<int, int>, int> at;  // (label, predicted) -> count
    int Count(int label, int predicted) const {
        const auto it = at.find({label, predicted});
        return it == at.end() ? 0 : it->second;
    }
    // Precision and recall of a class; -1 where nothing was predicted or labelled so.
    double Precision(int c) const {
        // Column sum: with (0,0)=3 and (1,0)=1, class 0's precision is 3 / 4 = 0.75.
        int predicted = 0;
        for (int label : classes) predicted += Count(label, c);
        return predicted == 0 ? -1.0 : static_cast<double>(Count(c, c)) / predicted;
    }
    double Recall(int c) const {
        // Row sum: with (0,0)=3 and (0,1)=2, class 0's recall is 3 / 5 = 0.6.
        int labelled = 0;
        for (int predicted : classes) labelled += Count(c, predicted);
        return labelled == 0 ? -1.0 : static_cast<double>(Count(c, c)) / labelled;
    }
    // The same row sum as Recall's denominator: how many pictures carry this label.
    int Support(int c) const {
        int labelled = 0;
        for (int predicted : classes) labelled += Count(c, predicted);
        return labelled;
    }
};

// The std::set sorts and dedupes, and holds predictions as well as labels, so rows and columns use
// one class list and the matrix is square.
Matrix MatrixOf(const std::vector<Item>& items) {
    Matrix matrix;
    std::set<int> classes;
    for (const Item& item : items) {
        if (!item.classified || !item.labelled) continue;
        classes.insert(item.label);
        classes.insert(item.result.classId);
        ++matrix.at[{item.label, item.result.classId}];
    }
    matrix.classes.assign(classes.begin(), classes.end());
    return matrix;
}

std::string Ratio(double value) {
    // Negative values are the "not defined" result of Precision and Recall; others print with
    // three decimals, so 0.75 prints as "0.750".
    if (value < 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void PrintMatrix(const Matrix& matrix) {
    // Every column is eight characters wide, headers included, so numbers line up under the class
    // ids.
    std::printf("\nconfusion matrix (rows: label, columns: model)\n%8s", "");
    for (int c : matrix.classes) std::printf("%8d", c);
    std::printf("\n");
    for (int label : matrix.classes) {
        std::printf("%8d", label);
        for (int predicted : matrix.classes) std::printf("%8d", matrix.Count(label, predicted));
        std::printf("\n");
    }
    std::printf("\n%8s%11s%11s%9s\n", "class", "precision", "recall", "support");
    for (int c : matrix.classes) {
        std::printf("%8d%11s%11s%9d\n", c, Ratio(matrix.Precision(c)).c_str(),
                    Ratio(matrix.Recall(c)).c_str(), matrix.Support(c));
    }
}

// Pictures that were classified go to "pictures", the others to "unreadable" with their load
// error. The class, confusion and perClass arrays follow matrix.classes in order, so
// confusion[i][j] is the count for classes[i] labelled and classes[j] predicted.
Json::Value ReportJson(const std::vector<Item>& items, const Matrix& matrix, double inferenceMs) {
    Json::Value report(Json::objectValue);
    Json::Value pictures(Json::arrayValue);
    Json::Value unreadable(Json::arrayValue);
    for (const Item& item : items) {
        Json::Value entry(Json::objectValue);
        entry["path"] = item.path;
        if (!item.classified) {
            entry["error"] = item.error;
            unreadable.append(entry);
            continue;
        }
        entry["classId"] = item.result.classId;
        entry["score"] = item.result.confidence;
        entry["probability"] = item.probability;
        if (item.labelled) entry["label"] = item.label;
        pictures.append(entry);
    }
    report["pictures"] = pictures;
    report["unreadable"] = unreadable;
    report["inferenceMs"] = inferenceMs;
    Json::Value classes(Json::arrayValue);
    Json::Value confusion(Json::arrayValue);
    Json::Value perClass(Json::arrayValue);
    for (int label : matrix.classes) {
        classes.append(label);
        Json::Value row(Json::arrayValue);
        for (int predicted : matrix.classes) row.append(matrix.Count(label, predicted));
        confusion.append(row);
        Json::Value stats(Json::objectValue);
        stats["class"] = label;
        // An undefined precision or recall is written as JSON null instead of -1.
        stats["precision"] = matrix.Precision(label) < 0 ? Json::Value() : matrix.Precision(label);
        stats["recall"] = matrix.Recall(label) < 0 ? Json::Value() : matrix.Recall(label);
        stats["support"] = matrix.Support(label);
        perClass.append(stats);
    }
    report["classes"] = classes;
    report["confusion"] = confusion;
    report["perClass"] = perClass;
    return report;
}

std::string ReportHtml(const std::vector<Item>& items, const Matrix& matrix,
                       const std::string& htmlPath) {
    // Image links are made relative to the folder of the HTML file, so the page finds the pictures
    // when opened from where it was written.
    const fs::path base = fs::absolute(tarsel_tools::PathOf(htmlPath)).parent_path();
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tarsel classify</title>\n"
            "<style>body{font-family:sans-serif;margin:1.5em}td,th{padding:2px 8px;"
            "text-align:right}.hit{background:#cfc}figure{display:inline-block;margin:4px}"
            "img{width:192px;display:block}</style></head><body>\n"
            "<h1>Confusion matrix</h1>\n<table><tr><th>label \\ model</th>";
    for (int c : matrix.classes) html << "<th>" << c << "</th>";
    html << "<th>precision</th><th>recall</th><th>support</th></tr>\n";
    for (int label : matrix.classes) {
        html << "<tr><th>" << label << "</th>";
        for (int predicted : matrix.classes) {
            // The diagonal, where the model agreed with the label, is marked with the hit class.
            html << "<td" << (label == predicted ? " class=\"hit\"" : "") << ">"
                 << matrix.Count(label, predicted) << "</td>";
        }
        html << "<td>" << Ratio(matrix.Precision(label)) << "</td><td>"
             << Ratio(matrix.Recall(label)) << "</td><td>" << matrix.Support(label)
             << "</td></tr>\n";
    }
    html << "</table>\n<h1>Misclassified</h1>\n";
    int wrong = 0;
    for (const Item& item : items) {
        // Only labelled, classified pictures whose prediction differs from the label are shown.
        if (!item.classified || !item.labelled || item.label == item.result.classId) continue;
        ++wrong;
        const std::string src = tarsel_tools::Utf8Of(
            fs::absolute(tarsel_tools::PathOf(item.path)).lexically_relative(base));
        html << "<figure><a href=\"" << HtmlEscape(src) << "\"><img src=\"" << HtmlEscape(src)
             << "\" alt=\"" << HtmlEscape(item.path) << "\"></a><figcaption>"
             << HtmlEscape(item.path) << "<br>label " << item.label << ", model "
             << item.result.classId << " (score " << item.result.confidence << ", probability "
             << item.probability << ")</figcaption></figure>\n";
    }
    if (wrong == 0) html << "<p>None.</p>\n";
    html << "</body></html>\n";
    return html.str();
}

}  // namespace

int RunClassify(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    std::vector<std::string> optionArgs;
    // Value-taking options move with their value into optionArgs for ParseCommandLine; any other
    // argument starting with "--" is refused here, and the rest, "-h" aside, are paths. A
    // value-taking option given last without its value is passed alone.
    for (size_t i = 0; i < args.size(); ++i) {
        const bool takesValue = args[i] == "--model" || args[i] == "--labels" ||
                                args[i] == "--json" || args[i] == "--html";
        if (takesValue || args[i] == "--help" || args[i] == "-h") {
            optionArgs.push_back(args[i]);
            if (takesValue && i + 1 < args.size()) optionArgs.push_back(args[++i]);
        } else if (args[i].rfind("--", 0) == 0) {
            return Fail("unknown option " + args[i] + " (try tarsel-host classify --help)");
        } else {
            paths.push_back(args[i]);
        }
    }
    Options options;
    const int status = ParseCommandLine(
        {"classify", {"--model", "--labels", "--json", "--html"}, {}, {}, kClassifyHelp},
        optionArgs, options);
    // A non-negative status is the parser's final exit status, for help or a bad option; only a
    // negative one goes on.
    if (status >= 0) return status;
    std::string error;
    if (options.Get("--model").empty() || paths.empty()) {
        return Fail(
            "classify needs --model and at least one PATH (try tarsel-host classify --help)");
    }

    bool failed = false;
    std::vector<Item> items;
    for (const std::string& path : paths) {
        std::error_code fsError;
        if (fs::is_directory(tarsel_tools::PathOf(path), fsError)) {
            const size_t before = items.size();
            bool refused = false;
            // A recorded folder is read through its frames.jsonl only without --labels; with
            // --labels it is scanned like any folder and labelled by name later.
            if (fs::exists(tarsel_tools::PathOf(path) / "frames.jsonl", fsError) &&
                options.Get("--labels").empty()) {
                AddRecordedFolder(path, items, error);
                if (!error.empty()) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
                    error.clear();
                    // A refused folder sets failed, but the other paths are still classified.
                    failed = refused = true;
                }
            } else {
                AddFolder(path, items);
            }
            // Suppressed for a refused folder, which already has its own message.
            if (items.size() == before && !refused) {
                std::fprintf(stderr, "%s: no JPEG or PNG pictures in this folder\n", path.c_str());
                failed = true;
            }
        } else {
            // Anything not a folder, a missing path included, becomes an item, and LoadPicture
            // reports it.
            Item item;
            item.path = path;
            items.push_back(item);
        }
    }
    if (!options.Get("--labels").empty() && !ApplyLabels(options.Get("--labels"), items, error)) {
        return Fail(error);
    }

    // Keeps the library's logger off the console so it does not mix with the result lines printed
    // below.
    tarsel::Logger::GetInstance().SetConsoleOutput(false);
    ModelRunner model;
    if (!model.Load(options.Get("--model"), error)) return Fail(error);
    // Reused for every picture; square is ClassifyFrame's working buffer.
    tarsel::CapturedFrame picture;
    tarsel::CapturedFrame square;
    int classified = 0;
    for (Item& item : items) {
        // An unloadable picture fails the run's exit status but not the other pictures.
        if (!LoadPicture(item.path, picture, item.error)) {
            std::fprintf(stderr, "%s: %s\n", item.path.c_str(), item.error.c_str());
            failed = true;
            continue;
        }
        // The model's own picture is used as it stands only when recorded as input and exactly 256
        // by 256; anything else goes through the full preprocessing.
        const bool ran = item.square && picture.width == 256 && picture.height == 256
                             ? model.ClassifySquare(picture, item.result, error)
                             : model.ClassifyFrame(picture, square, item.result, error);
        // A model that cannot run on the library's input fails every picture alike.
        if (!ran) return Fail(error);
        item.classified = true;
        item.probability = model.Probability();
        ++classified;
        std::printf("%s  class %d  score %g  probability %.3f%s\n", item.path.c_str(),
                    item.result.classId, item.result.confidence, item.probability,
                    item.labelled ? ("  label " + std::to_string(item.label)).c_str() : "");
    }
    if (classified > 0) {
        // The average divides the total time by the pictures classified: 50 ms over 20 pictures
        // prints 2.50 ms each.
        std::printf("%d pictures, %.2f ms in the model each (%.1f ms in all)\n", classified,
                    model.InferenceMilliseconds() / classified, model.InferenceMilliseconds());
    }
    const Matrix matrix = MatrixOf(items);
    // No classified and labelled picture means no classes, so no matrix is printed.
    if (!matrix.classes.empty()) PrintMatrix(matrix);

    if (!options.Get("--json").empty()) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "  ";
        const std::string text =
            Json::writeString(writer, ReportJson(items, matrix, model.InferenceMilliseconds())) +
            "\n";
        if (!WriteBytes(options.Get("--json"), text.data(), text.size())) {
            return Fail("cannot write " + options.Get("--json"));
        }
    }
    if (!options.Get("--html").empty()) {
        const std::string text = ReportHtml(items, matrix, options.Get("--html"));
        if (!WriteBytes(options.Get("--html"), text.data(), text.size())) {
            return Fail("cannot write " + options.Get("--html"));
        }
    }
    // Exit status 1 when any picture or folder failed or nothing was classified, else 0.
    return failed || classified == 0 ? 1 : 0;
}

}  // namespace tarsel_host
