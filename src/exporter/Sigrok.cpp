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

namespace {

std::string ErrorText(zip_error_t* e) {
    std::string text = zip_error_strerror(e);
    zip_error_fini(e);
    return text;
}

// Copies the archive built in memory to the stream; false when a write failed.
bool CopyOut(zip_source_t* archive, std::FILE* out, std::string* error) {
    if (zip_source_open(archive) != 0) {
        *error = zip_error_strerror(zip_source_error(archive));
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_source_read(archive, buf, sizeof buf);
        if (n < 0) {
            *error = zip_error_strerror(zip_source_error(archive));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (std::fwrite(buf, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
            *error = "a write failed";
            ok = false;
            break;
        }
    }
    zip_source_close(archive);
    return ok;
}

} // namespace

bool WriteSigrokSession(std::span<const std::uint8_t> samples, double rate, std::FILE* out,
                        std::string* error, const Progress& progress) {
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

    // The archive is built in memory and then copied to the stream, so that every byte of it
    // goes through a write the caller checks.
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &e);
    if (archive == nullptr) {
        *error = ErrorText(&e);
        return false;
    }
    zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &e);
    if (zip == nullptr) {
        *error = ErrorText(&e);
        zip_source_free(archive);
        return false;
    }
    zip_error_fini(&e);
    zip_source_keep(archive); // read after the archive's close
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
                       add("logic-1-1", samples.data(), samples.size());
    if (!added) {
        *error = zip_strerror(zip);
        zip_discard(zip);
        zip_source_free(archive);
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
        zip_source_free(archive);
        return false;
    }
    // libzip's last report comes before the archive is complete.
    if (progress) {
        progress(1.0);
    }
    const bool copied = CopyOut(archive, out, error);
    zip_source_free(archive);
    return copied;
}

} // namespace exporter
