#include "exporter/Export.h"

#include <cmath>
#include <zip.h>

namespace exporter {

std::string SigrokRate(std::uint64_t hz) {
    // As sigrok writes its own sessions: the largest unit that keeps the value whole.
    if (hz != 0 && hz % 1000000000 == 0)
        return std::to_string(hz / 1000000000) + " GHz";
    if (hz != 0 && hz % 1000000 == 0)
        return std::to_string(hz / 1000000) + " MHz";
    if (hz != 0 && hz % 1000 == 0)
        return std::to_string(hz / 1000) + " kHz";
    return std::to_string(hz) + " Hz";
}

bool WriteSigrokSession(const std::string& path, const std::uint8_t* samples, std::uint32_t count,
                        double rate, std::string* error, const Progress& progress) {
    const auto hz = static_cast<std::uint64_t>(std::llround(rate));
    if (hz == 0) {
        *error = "the sample rate rounds to 0 Hz";
        return false;
    }
    std::string metadata = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                           "total probes=8\nsamplerate=" +
                           SigrokRate(hz) + "\ntotal analog=0\n";
    for (int b = 0; b < 8; ++b) {
        metadata += "probe" + std::to_string(b + 1) + "=" + board::kLines[b].name + "\n";
    }
    metadata += "unitsize=1\n";
    static const char kVersion[] = "2";

    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    auto add = [&](const char* name, const void* data, std::size_t size) {
        zip_source_t* src = zip_source_buffer(zip, data, size, 0);
        if (src == nullptr) {
            return false;
        }
        const zip_int64_t index = zip_file_add(zip, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        return true;
    };
    const bool added = add("version", kVersion, 1) &&
                       add("metadata", metadata.data(), metadata.size()) &&
                       add("logic-1-1", samples, count);
    if (!added) {
        *error = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    // The archive is written here, from the buffers above.
    if (progress) {
        zip_register_progress_callback_with_state(
            zip, 0.01,
            [](zip_t*, double fraction, void* state) {
                (*static_cast<const Progress*>(state))(fraction);
            },
            nullptr, const_cast<Progress*>(&progress));
    }
    if (zip_close(zip) != 0) {
        *error = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    // libzip's last report comes before the archive is complete.
    if (progress) {
        progress(1.0);
    }
    return true;
}

} // namespace exporter
