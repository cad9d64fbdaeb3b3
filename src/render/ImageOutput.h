#pragma once

#include "cmdline/Formats.h"

#include <QImage>

#include <cstdio>
#include <string>

namespace render {

// The largest picture render draws, in either direction.
inline constexpr int kMaxImageSide = 16384;

// An image format: the writer is Qt's name for its encoder.
using ImageFormat = cmdline::Format<const char*>;
inline constexpr ImageFormat kImageFormats[] = {
    {"png", {"png"}, "png"},
    {"jpg", {"jpg", "jpeg"}, "jpg"},
    {"bmp", {"bmp"}, "bmp"},
    {"ppm", {"ppm"}, "ppm"},
};

// The image format that an output's name asks for, by its extension in any case; PNG for "-"
// (standard output) and for a device or pipe named without an extension; nullptr for any other
// name.
const ImageFormat* ImageFormatFor(const std::string& output);

// The image encoded in a format (Qt's name for its encoder) into *bytes; false with the reason
// in *error.
bool EncodeImage(const QImage& image, const char* format, std::string* bytes,
                 std::string* error);

} // namespace render
