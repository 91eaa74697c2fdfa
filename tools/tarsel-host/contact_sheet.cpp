/*
 * Builds index.html from the recorder's saved frames. ContactSheet groups the frames into rows
 * keyed by kind and sequence, keeps each row where it first appears, and writes every frame
 * through Thumb, which escapes file names and kinds with HtmlEscape. The page has only inline
 * style and links the JPEGs by relative file name.
 */
#include "contact_sheet.h"

#include <ctime>
#include <map>
#include <sstream>

namespace tarsel_host {

namespace {

std::string TimeOf(uint64_t millis) {
    // A zero timestamp leaves the caption without a time. Otherwise the time is local clock time
    // with milliseconds: in a UTC zone, 3723004 ms gives 01:02:03.004.
    if (millis == 0) return "";
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03u", text, static_cast<unsigned>(millis % 1000));
    return full;
}

void Thumb(std::ostringstream& html, const SavedFrame& frame) {
    html << "<figure><a href=\"" << HtmlEscape(frame.file) << "\"><img src=\""
         << HtmlEscape(frame.file) << "\" alt=\"" << HtmlEscape(frame.file)
         << "\"></a><figcaption>";
    if (frame.kind == "screenshot") {
        html << frame.width << "&times;" << frame.height;
    } else {
        html << HtmlEscape(frame.kind) << " &middot; class " << frame.classId << "<br>"
             << TimeOf(frame.timestamp);
        // A source of 0 means no frame number was named for the picture, so none is shown.
        if (frame.source > 0) html << " &middot; frame " << frame.source;
        if (frame.switchPoint)
            html << "<br><strong class=\"switch\">switch into the boss scene</strong>";
    }
    html << "</figcaption></figure>\n";
}

}  // namespace

// Single quotes pass through unchanged, so attribute values here must stay double-quoted.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ContactSheet(const std::vector<SavedFrame>& frames) {
    std::ostringstream html;
    html
        << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tarsel deliveries</title>\n"
           "<style>body{font-family:sans-serif;background:#222;color:#eee;margin:1.5em}"
           "h2{font-size:1.1em;margin:1.2em 0 .4em}.row{display:flex;flex-wrap:wrap;gap:8px}"
           "figure{margin:0;background:#333;padding:4px;border-radius:4px}"
           "img{width:192px;display:block}figcaption{font-size:.8em;padding-top:3px}"
           ".forward{border-left:3px solid #4a4}.backward{border-left:3px solid #c44}"
           ".switch{color:#fc4}"
           "</style></head><body>\n<h1>What the library delivered</h1>\n";
    // Rows in the order they first appear: screenshots, each boss sequence,
    // each speech window.
    std::vector<std::string> order;
    // The map only stores each row's frames; order keeps first-seen order, since the map alone
    // would sort "Boss sequence 10" before "Boss sequence 2".
    std::map<std::string, std::vector<const SavedFrame*>> rows;
    for (const SavedFrame& frame : frames) {
        std::string key;
        if (frame.kind == "screenshot") {
            key = "Screenshot";
        } else if (frame.kind == "speech") {
            key = "Speech window " + std::to_string(frame.sequence);
        } else {
            // Any kind other than screenshot and speech, forward and backward alike, lands in its
            // sequence's boss row.
            key = "Boss sequence " + std::to_string(frame.sequence) +
                  " (forward batch, then backward frames)";
        }
        if (rows.find(key) == rows.end()) order.push_back(key);
        rows[key].push_back(&frame);
    }
    if (order.empty()) html << "<p>Nothing was delivered.</p>\n";
    for (const std::string& key : order) {
        html << "<h2>" << HtmlEscape(key) << "</h2>\n<div class=\"row\">\n";
        for (const SavedFrame* frame : rows[key]) {
            // The kind doubles as the CSS class, which gives forward and backward frames their
            // coloured borders.
            html << "<div class=\"" << HtmlEscape(frame->kind) << "\">";
            Thumb(html, *frame);
            html << "</div>";
        }
        html << "</div>\n";
    }
    html << "</body></html>\n";
    return html.str();
}

}  // namespace tarsel_host
