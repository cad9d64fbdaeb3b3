#include "render/ImageOutput.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <sys/stat.h>

namespace render {

const ImageFormat* ImageFormatFor(const std::string& output) {
    const auto& table = kImageFormats;
    if (output == "-") {
        return cmdline::FormatNamed(table, "png");
    }
    if (const ImageFormat* f = cmdline::FormatOfPath(table, output)) {
        return f;
    }
    const auto dot = output.rfind('.');
    const auto slash = output.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        return nullptr; // an extension that names no image format
    }
    // A device or a pipe named without an extension (/dev/stdout) takes PNG, as "-" does.
    struct stat st {};
    return ::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)
               ? cmdline::FormatNamed(table, "png")
               : nullptr;
}

bool EncodeImage(const QImage& image, const char* format, std::string* bytes,
                 std::string* error) {
    // Encoded in memory, so that every write of the file, its close included, is checked.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        *error = std::string("cannot encode the image as ") + format + ": " +
                 writer.errorString().toLocal8Bit().constData();
        return false;
    }
    bytes->assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return true;
}

} // namespace render
