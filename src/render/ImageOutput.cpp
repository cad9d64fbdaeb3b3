#include "render/ImageOutput.h"
#include "files/ReplacingOutput.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <string_view>
#include <sys/stat.h>

namespace render {

const char* ImageFormatFor(const std::string& output) {
    if (output == "-") {
        return "png";
    }
    const auto dot = output.rfind('.');
    const auto slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        // A device or a pipe named without an extension (/dev/stdout) takes PNG, as "-" does.
        struct stat st {};
        return ::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)
                   ? "png"
                   : nullptr;
    }
    std::string ext = output.substr(dot + 1);
    for (char& c : ext) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (ext == "png" || ext == "bmp" || ext == "ppm") {
        return ext == "png" ? "png" : ext == "bmp" ? "bmp" : "ppm";
    }
    if (ext == "jpg" || ext == "jpeg") {
        return "jpg";
    }
    return nullptr;
}

bool WriteImage(const QImage& image, const char* format, const std::string& output, std::FILE* out,
                std::FILE* err) {
    // Encoded in memory, so that every write of the file, its close included, is checked.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        std::fprintf(err, "printer-bench-cli render: cannot encode the image as %s: %s\n", format,
                     writer.errorString().toLocal8Bit().constData());
        return false;
    }
    const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (output == "-") {
        // A failed write to standard output is reported once, on the way out.
        return std::fwrite(data.data(), 1, data.size(), out) == data.size();
    }
    return files::WriteWholeFile(output, data, err, "render");
}

} // namespace render
