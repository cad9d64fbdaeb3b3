#pragma once

// What the tests of check and record --check read back: the verdict's last line, and the JUnit
// file as Debian's junitparser reads it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// "cases failures skipped", then the first failure's message on a line of its own.
inline std::string ReadJunit(const std::string& path) {
    const Ran r = RunTool({"/usr/bin/python3", "-c", R"(
import sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
cases = [c for suite in xml for c in suite]
failed = [r for c in cases for r in c.result if isinstance(r, junitparser.Failure)]
skipped = [r for c in cases for r in c.result if isinstance(r, junitparser.Skipped)]
print(len(cases), len(failed), len(skipped))
print(failed[0].message if failed else "")
)",
                           path});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

// "errors type message" of the JUnit file's first error, as junitparser reads it: the count of
// errors, the reason's kind and its words ("0  " when there is none).
inline std::string ReadJunitErrors(const std::string& path) {
    const Ran r = RunTool({"/usr/bin/python3", "-c", R"(
import sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
errors = [r for suite in xml for c in suite for r in c.result if isinstance(r, junitparser.Error)]
declared = sum(suite.errors for suite in xml)
assert declared == len(errors), (declared, len(errors))
print(len(errors), errors[0].type if errors else "", errors[0].message if errors else "", end="")
)",
                           path});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

} // namespace testsupport
