/*
 * Picks an image format from an output name, then encodes the image in memory and writes the
 * finished bytes to the named file or, for "-", to the caller's stream.
 */
#include "cli/ImageOutput.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <cerrno>
#include <cstring>

namespace cli {

const char* ImageFormatFor(const std::string& output) {
    if (output == "-") {
        return "png";
    }
    const auto dot = output.rfind('.');
    const auto slash = output.rfind('/');
    // A dot before the last slash belongs to a folder: in out.d/picture the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return nullptr;
    }
    std::string ext = output.substr(dot + 1);
    for (char& c : ext) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (ext == "png" || ext == "bmp" || ext == "ppm") {
        // The literals outlive ext, so the pointer stays valid after the return.
        return ext == "png" ? "png" : ext == "bmp" ? "bmp" : "ppm";
    }
    if (ext == "jpg" || ext == "jpeg") {
        return "jpg";
    }
    return nullptr;
}

bool WriteImage(const QImage& image, const char* format, const std::string& output, std::FILE* out,
                std::FILE* err) {
    // Encoding into memory first means that an image that cannot be encoded does not open, and so
    // does not truncate, the output file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        std::fprintf(err, "printer-bench-cli render: cannot encode the image as %s: %s\n", format,
                     writer.errorString().toLocal8Bit().constData());
        return false;
    }
    const bool toStdout = output == "-";
    std::FILE* file = toStdout ? out : std::fopen(output.c_str(), "wb");
    bool ok = file != nullptr &&
              std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file) ==
                  static_cast<std::size_t>(bytes.size());
    // The flush or close stands before && ok so that it also runs after a short write; the
    // caller's stream is flushed, not closed.
    ok = file != nullptr && (toStdout ? std::fflush(file) == 0 : std::fclose(file) == 0) && ok;
    if (!ok) {
        std::fprintf(err, "printer-bench-cli render: cannot write %s: %s\n",
                     toStdout ? "standard output" : output.c_str(), std::strerror(errno));
        if (!toStdout) {
            std::remove(output.c_str());
        }
    }
    return ok;
}

} // namespace cli
