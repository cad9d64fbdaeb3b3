#pragma once

#include <QImage>

#include <cstdio>
#include <string>

namespace render {

// The largest picture render draws, in either direction.
inline constexpr int kMaxImageSide = 16384;

// The image format that an output's name asks for, by its extension (.png, .jpg or .jpeg,
// .bmp, .ppm, in any case); "png" for "-" (standard output) and for a device or pipe named
// without an extension; nullptr for any other name.
const char* ImageFormatFor(const std::string& output);

// Encodes the image and writes it to the output ("-": out); false with a message on err.
bool WriteImage(const QImage& image, const char* format, const std::string& output, std::FILE* out,
                std::FILE* err);

} // namespace render
