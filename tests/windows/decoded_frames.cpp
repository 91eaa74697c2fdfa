/*
 * Turns what the library returns into data the tests can check: base64 or raw JPEG bytes become an
 * RGB Picture through stb_image, and a frame-batch JSON array becomes Frame records.
 */
#include "decoded_frames.h"

#include <json/json.h>

#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include "base64_decode.h"

namespace tarsel_windows_test {

uint32_t Picture::SnappedAt(int x, int y) const {
    // Rows are width*3 bytes, and x and y must lie inside the picture.
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    uint32_t snapped = 0;
    for (int c = 0; c < 3; ++c) {
        // A channel above 0x80 becomes 0xFF and any other becomes 0, with red shifted to bits
        // 16-23, so pixel (200,40,130) snaps to 0xFF00FF.
        if (p[c] > 0x80) snapped |= 0xFFu << (16 - 8 * c);
    }
    return snapped;
}

Picture DecodeBase64Jpeg(const std::string& base64) {
    return DecodeJpeg(tarsel_tools::Base64Decode(base64));
}

Picture DecodeJpeg(const std::vector<uint8_t>& jpeg) {
    Picture picture;
    if (jpeg.empty()) return picture;
    int channels = 0;
    // Asking stb for 3 channels makes rgb width*height*3 bytes whatever the file holds, and the
    // buffer is freed with stbi_image_free once copied.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &picture.width,
                              &picture.height, &channels, 3),
        &stbi_image_free);
    if (!pixels) return picture;
    picture.rgb.assign(pixels.get(),
                       pixels.get() + static_cast<size_t>(picture.width) * picture.height * 3);
    picture.ok = true;
    return picture;
}

std::vector<Frame> ParseFrames(const std::string& json) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isArray()) {
        return {};
    }
    std::vector<Frame> frames;
    for (const Json::Value& item : root) {
        Frame frame;
        // Missing keys read as an empty string or 0.
        frame.base64 = item["base64"].asString();
        frame.classId = item["classId"].asUInt();
        frame.timestamp = item["timestamp"].asUInt64();
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace tarsel_windows_test
