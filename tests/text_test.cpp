// Bytes that are no UTF-8 meet one rule in every output: the page, the JUnit file, the JSON
// verdict and a learned profile's comments all carry them as U+FFFD, each byte one, and keep
// every well-formed character as it is.
#include "check/Verdict.h"
#include "report/Text.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Case {
    const char* what;
    std::string bytes;
    std::string valid;
};

const Case kCases[] = {
    {"plain text", "board 7", "board 7"},
    {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"an overlong slash, two bytes", "a\xC0\xAF" "b", "a" + R + R + "b"},
    {"an overlong slash, three bytes", "\xE0\x80\xAF", R + R + R},
    {"an overlong form of four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
    {"a surrogate", "\xED\xA0\x80", R + R + R},
    {"a low surrogate", "\xED\xBF\xBF", R + R + R},
    {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
    {"a lead that is never one", "\xF5\xFF\xFE", R + R + R},
    {"a stray continuation", "\x80x", R + "x"},
    {"a sequence cut by the end", "ok\xE2\x82", "ok" + R + R},
    {"a sequence cut by ASCII", "\xE2\x82z", R + R + "z"},
};

TEST(Text, BytesThatAreNoUtf8BecomeTheReplacementCharacterEveryOutputAlike) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text::Valid(c.bytes), c.valid);
        EXPECT_EQ(report::Html(c.bytes), c.valid);
        EXPECT_EQ(text::JsonEscaped(c.bytes), c.valid);
        EXPECT_EQ(text::PrintableLine(c.bytes), c.valid);
        // The JUnit file and the JSON verdict, written whole: the name as the suite and a check.
        check::Verdict v;
        v.results.push_back({c.bytes, check::Status::Pass, "x", "y", std::nullopt});
        const std::string xml = check::VerdictJunit(v, c.bytes);
        EXPECT_NE(xml.find("name=\"" + c.valid + "\""), std::string::npos) << xml;
        const std::string json = check::VerdictJson(v);
        EXPECT_NE(json.find("\"name\":\"" + c.valid + "\""), std::string::npos) << json;
        for (const std::string* out : {&xml, &json}) {
            EXPECT_EQ(text::Valid(*out), *out) << "well-formed UTF-8 throughout";
        }
    }
}

TEST(Text, EachFormatEscapesItsOwnCharacters) {
    const std::string s = "a\"b\\c<d>&e\x01\tf\x7F\n";
    EXPECT_EQ(text::JsonEscaped(s), "a\\\"b\\\\c<d>&e\\u0001\\u0009f\x7F\\u000a");
    EXPECT_EQ(report::Html(s), std::string("a&quot;b\\c&lt;d&gt;&amp;e\x01\tf\x7F\n"));
    EXPECT_EQ(text::PrintableLine(s), "a\"b\\c<d>&e" + R + "\tf" + R + R);
}

} // namespace
