// Pictures on disk for the model tools and the screenshot command: JPEG and
// PNG read into the frames the library works on (blue, green, red), PNG
// written from them.
#ifndef TARSEL_HOST_PICTURE_FILES_H
#define TARSEL_HOST_PICTURE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "image/captured_frame.h"
#include "file_bytes.h"

namespace tarsel_host {

// A JPEG or PNG file as a 3-channel blue, green, red frame. False, with a
// one-line reason, for anything else: an unreadable or empty file, another
// format, a truncated JPEG.
bool LoadPicture(const std::string& path, tarsel::CapturedFrame& frame, std::string& error);
// The same for a picture's bytes ("the file is empty" for none).
bool DecodePicture(const std::vector<uint8_t>& bytes, tarsel::CapturedFrame& frame,
                   std::string& error);
// A 3-channel blue, green, red frame as an RGB PNG.
bool SavePng(const std::string& path, const tarsel::CapturedFrame& frame);
// The picture files of a folder and its subfolders, sorted by path.
std::vector<std::string> PicturesUnder(const std::string& folder);
bool IsPictureName(const std::string& path);

}  // namespace tarsel_host

#endif  // TARSEL_HOST_PICTURE_FILES_H
