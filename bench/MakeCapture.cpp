// Writes a capture for the benchmarks: the simulated board's printer-like run, or random bytes.
//   make-capture printer|random BYTES OUT [SEED]
#include "simulator/BoardModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// Fills one buffer in memory, from the board model or a Mersenne Twister, then writes it out in a
// single call. The exit code is 2 for a bad command line and 1 for a failed file.
int main(int argc, char** argv) {
    if ((argc != 4 && argc != 5) ||
        (std::strcmp(argv[1], "printer") != 0 && std::strcmp(argv[1], "random") != 0)) {
        std::fprintf(stderr, "usage: make-capture printer|random BYTES OUT [SEED]\n");
        return 2;
    }
    const std::size_t n = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
    std::vector<std::uint8_t> bytes(n);
    if (std::strcmp(argv[1], "printer") == 0) {
        simulator::BoardModel(seed).Fill(bytes.data(), n);
    } else {
        // The seed is cut to 32 bits here, so 4294967297 gives the same bytes as 1.
        std::mt19937 gen(static_cast<unsigned>(seed));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(gen());
    }
    std::FILE* f = std::fopen(argv[3], "wb");
    // Buffered bytes may reach the file only in fclose, so its result counts too.
    if (f == nullptr || std::fwrite(bytes.data(), 1, n, f) != n || std::fclose(f) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
