/*
 * Reads JPEG and PNG files into three-channel frames in blue, green, red order, and writes such
 * frames back as PNG, using stb_image compiled into this file only. Decoding checks the leading
 * signature and rejects a JPEG without its end-of-image marker. It then asks stb for three
 * channels whatever the file holds, and swaps red and blue. PicturesUnder walks a folder tree for
 * files with a picture extension and returns their UTF-8 paths sorted.
 */
#include "picture_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

// The tool's own copies, private to this file: the library has its own.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
// File names are UTF-8 (opened wide on Windows).
#define STBIW_WINDOWS_UTF8
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "utf8_path.h"

namespace tarsel_host {

namespace {

// Looks at the first three bytes only; fewer than three bytes is not a JPEG.
bool IsJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Compares the whole eight-byte PNG signature; a shorter buffer is not a PNG.
bool IsPng(const std::vector<uint8_t>& bytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

// A whole JPEG ends with its end-of-image marker (trailing padding aside); a
// decoder fills the rows of a cut file with grey and calls it a picture.
bool EndsLikeAJpeg(const std::vector<uint8_t>& bytes) {
    // Trailing zero bytes are skipped, but never below two bytes, so a file of zeros cannot run
    // past the start. For example, a file ending FF D9 00 00 ends at FF D9 and passes.
    size_t end = bytes.size();
    while (end > 2 && bytes[end - 1] == 0x00) --end;
    return end >= 4 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9;
}

}  // namespace

bool LoadPicture(const std::string& path, tarsel::CapturedFrame& frame, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, bytes)) {
        error = "cannot read the file";
        return false;
    }
    return DecodePicture(bytes, frame, error);
}

bool DecodePicture(const std::vector<uint8_t>& bytes, tarsel::CapturedFrame& frame,
                   std::string& error) {
    // The checks run in order (empty, then format, then truncation), so each failure gets its most
    // specific reason before stb sees the bytes.
    if (bytes.empty()) {
        error = "the file is empty";
        return false;
    }
    const bool jpeg = IsJpeg(bytes);
    if (!jpeg && !IsPng(bytes)) {
        error = "not a JPEG or PNG picture";
        return false;
    }
    if (jpeg && !EndsLikeAJpeg(bytes)) {
        error = "a truncated JPEG (no end-of-image marker)";
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // Requesting 3 channels makes stb convert grey, grey-with-alpha and RGBA input to RGB.
    // channels reports the file's own count and is not used.
    stbi_uc* rgb = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                         &height, &channels, 3);
    if (rgb == nullptr) {
        error = std::string("cannot decode the picture: ") + stbi_failure_reason();
        return false;
    }
    // stb's buffer is packed RGB with pixel i at i*3, and red and blue trade places: RGB (200, 10,
    // 30) is stored as 30, 10, 200.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    frame.pixels.resize(count * 3u);
    for (size_t i = 0; i < count; ++i) {
        frame.pixels[i * 3] = rgb[i * 3 + 2];
        frame.pixels[i * 3 + 1] = rgb[i * 3 + 1];
        frame.pixels[i * 3 + 2] = rgb[i * 3];
    }
    // frame.pixels already holds its own copy, so stb's buffer can be freed here.
    stbi_image_free(rgb);
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    return true;
}

bool SavePng(const std::string& path, const tarsel::CapturedFrame& frame) {
    // Only three-channel frames with a positive size are written. Bytes beyond width*height*3 in
    // pixels are ignored.
    if (frame.channels != 3 || frame.width <= 0 || frame.height <= 0) return false;
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (frame.pixels.size() < count * 3u) return false;
    std::vector<uint8_t> rgb(count * 3u);
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = frame.pixels[i * 3 + 2];
        rgb[i * 3 + 1] = frame.pixels[i * 3 + 1];
        rgb[i * 3 + 2] = frame.pixels[i * 3];
    }
    return stbi_write_png(path.c_str(), frame.width, frame.height, 3, rgb.data(),
                          frame.width * 3) != 0;
}

bool IsPictureName(const std::string& path) {
    std::string extension = tarsel_tools::Utf8Of(tarsel_tools::PathOf(path).extension());
    // Lower-casing makes .JPG and .Png count as well. Only the last extension is compared, so
    // photo.png.txt is not a picture.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

std::vector<std::string> PicturesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // An error ends the walk quietly: a folder that cannot be opened gives no files, and a failure
    // part-way keeps the files found so far.
    for (std::filesystem::recursive_directory_iterator it(tarsel_tools::PathOf(folder), error), end;
         !error && it != end; it.increment(error)) {
        // An error from is_regular_file also stops the walk at the next loop check.
        if (it->is_regular_file(error) && IsPictureName(tarsel_tools::Utf8Of(it->path()))) {
            files.push_back(tarsel_tools::Utf8Of(it->path()));
        }
    }
    // Sorted so every run over the same folder sees the files in the same order, whatever order
    // the file system lists them.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tarsel_host
