// The capture reader over a regular file (that may shrink part-way) and over a pipe, with
// any limit and any sizes of read: the bytes delivered are the input's, in order, and a shrink
// is a failure, never a crash.
#include "files/CaptureReader.h"

#include "Check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using fuzz::Check;
using fuzz::Quiet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool pipe = in.ConsumeBool();
    const bool limited = in.ConsumeBool();
    const std::uint64_t limit = limited ? in.ConsumeIntegralInRange<std::uint64_t>(0, 70000)
                                        : files::CaptureReader::kNoLimit;
    const bool shrink = !pipe && in.ConsumeBool();
    const std::size_t shrinkTo = in.ConsumeIntegralInRange<std::size_t>(0, 70000);
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 5000));
    }
    // At most what a pipe holds, so that it can be filled before the reading starts.
    const std::vector<std::uint8_t> payload = in.ConsumeBytes<std::uint8_t>(60000);

    int fds[2] = {-1, -1};
    if (pipe) {
        Check(::pipe(fds) == 0, __LINE__);
        Check(::write(fds[1], payload.data(), payload.size()) ==
                  static_cast<ssize_t>(payload.size()),
              __LINE__);
        ::close(fds[1]);
    } else {
        fds[0] = ::memfd_create("capture", MFD_CLOEXEC);
        Check(fds[0] >= 0, __LINE__);
        Check(::write(fds[0], payload.data(), payload.size()) ==
                  static_cast<ssize_t>(payload.size()),
              __LINE__);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    {
        files::CaptureReader reader;
        Check(reader.Open(path, limit), __LINE__);
        const std::size_t whole = std::min<std::uint64_t>(payload.size(), limit);
        Check(pipe ? !reader.Expected() : reader.Expected() == whole, __LINE__);
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> buf(5000);
        bool shrunk = false;
        std::size_t shrunkAt = 0;
        for (std::size_t k = 0;; ++k) {
            const std::size_t want = pieces[k % pieces.size()];
            std::size_t n = 0;
            if (want == 0) {
                const auto chunk = reader.Next();
                got.insert(got.end(), chunk.begin(), chunk.end());
                n = chunk.size();
            } else {
                n = reader.Read(buf.data(), want);
                Check(n <= want, __LINE__);
                got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
            }
            Check(reader.Done() == got.size(), __LINE__);
            if (n == 0) {
                break;
            }
            if (shrink && !shrunk) {
                Check(::ftruncate(fds[0], static_cast<off_t>(shrinkTo)) == 0, __LINE__);
                shrunk = true;
                shrunkAt = got.size();
            }
        }
        // What came is the input's start; all of it unless the file shrank under the reader.
        Check(got.size() <= whole, __LINE__);
        Check(std::equal(got.begin(), got.end(), payload.begin()), __LINE__);
        const bool cut = shrunk && shrunkAt < whole && shrinkTo < whole;
        Check(reader.Failed() == cut, __LINE__);
        Check(cut || got.size() == whole, __LINE__);
        if (!reader.Failed()) {
            Check(reader.Longer() == (payload.size() > limit), __LINE__);
        }
    }
    ::close(fds[0]);
    return 0;
}
