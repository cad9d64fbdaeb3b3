// The sigrok session writer: the archive it writes opens with libzip and holds the samples byte
// for byte, the version and the rate as sigrok keeps it.
#include "exporter/Export.h"

#include "Check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zip.h>

using fuzz::Check;

namespace {

// Reads a whole entry into memory, sized by what zip_stat reports; a missing entry fails the first
// Check, a short read the last.
std::string Entry(zip_t* z, const char* name) {
    zip_stat_t st;
    Check(zip_stat(z, name, 0, &st) == 0, __LINE__);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name, 0);
    Check(f != nullptr, __LINE__);
    Check(zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size), __LINE__);
    zip_fclose(f);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double rate = in.ConsumeFloatingPointInRange<double>(0.5, exporter::kMaxRate);
    const std::vector<std::uint8_t> samples = in.ConsumeRemainingBytes<std::uint8_t>();
    char* buf = nullptr;
    std::size_t length = 0;
    std::FILE* f = open_memstream(&buf, &length);
    std::string error;
    const bool ok = exporter::WriteSigrokSession(samples, rate, f, &error);
    // The stream must be closed before buf and length are used: open_memstream sets them only on a
    // flush or close.
    std::fclose(f);
    Check(ok, __LINE__);
    zip_error_t e;
    zip_error_init(&e);
    // The 0 leaves buf owned by this function, so it has to outlive the archive that reads from it
    // and is freed after zip_close.
    zip_source_t* src = zip_source_buffer_create(buf, length, 0, &e);
    Check(src != nullptr, __LINE__);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e);
    Check(z != nullptr, __LINE__);
    Check(Entry(z, "version") == "2", __LINE__);
    const std::string logic = Entry(z, "logic-1-1");
    // Sizes are compared first, so std::equal can't run past logic; the cast matters where char is
    // signed, as byte 0x80 would otherwise compare as -128 against 128.
    Check(logic.size() == samples.size() &&
              std::equal(samples.begin(), samples.end(), logic.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }),
          __LINE__);
    // llround takes halves away from zero, so the lowest rate, 0.5, becomes 1 and not 0.
    const std::string rateLine =
        "samplerate=" + exporter::SigrokRate(static_cast<std::uint64_t>(std::llround(rate))) + "\n";
    Check(Entry(z, "metadata").find(rateLine) != std::string::npos, __LINE__);
    zip_close(z);
    zip_error_fini(&e);
    std::free(buf);
    return 0;
}
