// The command-line parser: any arguments (split at each zero byte) either parse, giving values
// only for the options a command has and positional arguments from the line, or end with the
// usage exit code. The number parsers take exactly the texts they say.
#include "cmdline/Options.h"

#include "Check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using fuzz::Check;
using fuzz::Quiet;

// Cuts the input into arguments, parses them as one command's line, then tries both number parsers
// on each argument, whether or not the line parsed. A line that parses must leave one positional
// argument equal to some argument; one that does not must set exit code 0 or 2.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starts with one empty argument, so an empty input still gives a line; a zero byte at the end
    // adds an empty last argument.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    cmdline::Options options({.name = "export-vcd",
                              .synopsis = "[OPTIONS] CAPTURE",
                              .description = "fuzzed",
                              .options = {{"output", 'o', "OUT", "output"},
                                          {"sample-rate", 0, "HZ", "rate"},
                                          {"timescale", 0, "UNIT", "unit"},
                                          {"flood", 'f', nullptr, "a switch"}},
                              .inputs = cmdline::Inputs::OneCapture});
    // Neither accepted code, so a Parse that fails without setting it is caught.
    int code = -1;
    if (options.Parse(args, Quiet(), Quiet(), &code)) {
        Check(options.Positional().size() == 1, __LINE__);
        for (const auto& p : options.Positional()) {
            bool fromLine = false;
            for (const auto& a : args) {
                fromLine = fromLine || a == p;
            }
            Check(fromLine, __LINE__);
        }
        // Neither name is among the four options declared above.
        Check(!options.Has("help") && !options.Has("bogus"), __LINE__);
    } else {
        Check(code == 0 || code == 2, __LINE__);
    }
    for (const auto& a : args) {
        std::uint64_t u = 0;
        std::uint64_t expected = 0;
        // from_chars stops at the first other character, so "12x" gives 12 with the end short of
        // the text, and 18446744073709551616 gives a range error. Both must be refused, as must an
        // empty text.
        const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), expected);
        const bool digits = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
        const bool whole = digits && ec == std::errc() && end == a.data() + a.size();
        Check(cmdline::ParseUnsigned(a, &u) == whole, __LINE__);
        Check(!whole || u == expected, __LINE__);
        double d = 0;
        if (cmdline::ParsePositiveNumber(a, &d)) {
            // Zero, negative numbers, infinity and NaN must not be accepted.
            Check(std::isfinite(d) && d > 0, __LINE__);
        }
    }
    return 0;
}
