#pragma once

// What the fuzz targets share: a check that names its line when it fails (the crash's report
// then says which property broke), and a stream for the messages nobody reads.
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check at line %d failed\n", line);
        std::abort();
    }
}

inline std::FILE* Quiet() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

} // namespace fuzz
