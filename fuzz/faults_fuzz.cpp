// The simulator's bad boards made from any run (a --file can hold anything): each fault is made
// or refused with its reason, never a crash, and changes only what its name says.
#include "board/Board.h"
#include "simulator/Faults.h"

#include "Check.h"

#include <stdexcept>
#include <vector>

using fuzz::Check;
using simulator::Fault;

namespace {

unsigned Rises(const std::vector<std::uint8_t>& v) {
    unsigned n = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        n += (v[i] & board::kStep) && (i == 0 || !(v[i - 1] & board::kStep));
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> good(data, data + size);
    for (const auto& f : simulator::Faults()) {
        simulator::BoardRun b;
        try {
            b = simulator::MakeBoard(good, f.fault);
        } catch (const std::invalid_argument& e) {
            Check(std::string(e.what()).rfind(std::string(f.name) + " needs ", 0) == 0, __LINE__);
            continue;
        }
        const auto& v = b.bytes;
        switch (f.fault) {
        case Fault::Good:
            Check(v == good && b.idles, __LINE__);
            break;
        case Fault::Dead:
            Check(v.empty() && !b.idles, __LINE__);
            break;
        case Fault::Cut:
            Check(v.size() == size / 2 && std::equal(v.begin(), v.end(), good.begin()) && !b.idles,
                  __LINE__);
            break;
        case Fault::StuckCarriage:
            Check(v.size() == size, __LINE__);
            for (std::size_t i = 0; i < size; ++i)
                Check((v[i] & board::kCarriage) == (good[0] & board::kCarriage) &&
                          (v[i] | board::kCarriage) == (good[i] | board::kCarriage),
                      __LINE__);
            break;
        case Fault::MissingStep:
            // Only step bits cleared, one pulse's worth.
            Check(v.size() == size && Rises(v) + 1 == Rises(good), __LINE__);
            for (std::size_t i = 0; i < size; ++i)
                Check((v[i] | board::kStep) == (good[i] | board::kStep) && (v[i] & ~good[i]) == 0,
                      __LINE__);
            break;
        case Fault::NoSensorPower:
            // Only the step and direction lines, and only while sensor power is off.
            Check(v.size() == size, __LINE__);
            for (std::size_t i = 0; i < size; ++i)
                Check(v[i] == good[i] ||
                          (((v[i] ^ good[i]) & ~(board::kStep | board::kDirection)) == 0 &&
                           !(good[i] & board::kSensorPower)),
                      __LINE__);
            break;
        case Fault::LateFeed: {
            // The same samples with one of them held longer: the good run again once the copies
            // of the held one are skipped.
            Check(v.size() > size, __LINE__);
            std::size_t at = 0;
            while (at < size && v[at] == good[at])
                ++at;
            Check(at > 0 && at < size, __LINE__);
            const std::size_t extra = v.size() - size;
            for (std::size_t i = at; i < at + extra; ++i)
                Check(v[i] == good[at - 1], __LINE__);
            Check(std::equal(good.begin() + static_cast<std::ptrdiff_t>(at), good.end(),
                             v.begin() + static_cast<std::ptrdiff_t>(at + extra)),
                  __LINE__);
            break;
        }
        }
    }
    return 0;
}
