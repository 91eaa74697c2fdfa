// A kept frame's base64 text. Made once by the pass and never changed, it is
// shared rather than copied: the ring, the speech buffer and the deliveries
// hold the same bytes, so a frame costs its text once however many hold it.
#ifndef TARSEL_SERVICE_FRAME_TEXT_H
#define TARSEL_SERVICE_FRAME_TEXT_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "util/no_destructor.h"

namespace tarsel {

class FrameText {
public:
    FrameText() = default;
    // Implicit, as the text it stands for.
    FrameText(std::string text)  // NOLINT(google-explicit-constructor)
        : m_text(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    FrameText(const char* text) : FrameText(std::string(text)) {}  // NOLINT

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }  // NOLINT
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return !m_text; }

private:
    static const std::string& Empty() {
        static NoDestructor<const std::string> empty;
        return *empty;
    }

    std::shared_ptr<const std::string> m_text;
};

inline bool operator==(const FrameText& a, const FrameText& b) {
    return a.str() == b.str();
}
inline bool operator!=(const FrameText& a, const FrameText& b) {
    return !(a == b);
}

}  // namespace tarsel

#endif  // TARSEL_SERVICE_FRAME_TEXT_H
