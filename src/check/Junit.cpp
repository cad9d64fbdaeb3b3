/*
 * Writes a verdict as a JUnit XML report with a single test suite. Each result becomes a testcase:
 * a PASS is an empty element, a FAIL holds a failure and the rest a skipped element. A verdict
 * that was not judged gets one more testcase with an error, so that a reader of the report does
 * not take the run for a pass. Names and messages go through XmlText before they enter the markup.
 */
#include "check/Verdict.h"

#include "text/Utf8.h"

#include <cstdio>

namespace check {

namespace {

// Text for an XML attribute or element: markup escaped, and what XML 1.0 cannot hold (control
// characters, bytes that are no UTF-8, such as a file name's) replaced by U+FFFD.
std::string XmlText(std::string_view text) {
    return text::Cleaned(text, [](std::string& out, char c) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // A literal line break in an attribute is read back as a space by XML parsers; the
        // character reference keeps the break.
        case '\n':
            out += "&#10;";
            break;
        case '\t':
        case '\r':
            out += c;
            break;
        default:
            // Without the cast, a byte of 0x80 or above is negative where char is signed and would
            // be taken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += text::kReplacement;
            } else {
                out += c;
            }
        }
    });
}

} // namespace

// Sets nothing but the suite's name and leaves the rest to the other overload.
std::string VerdictJunit(const Verdict& v, std::string_view suite) {
    Attempt attempt;
    attempt.name = std::string(suite);
    return VerdictJunit(v, attempt);
}

std::string VerdictJunit(const Verdict& v, const Attempt& attempt) {
    const std::string_view suite = attempt.name;
    const bool notJudged = v.outcome.kind == Outcome::Kind::NotJudged;
    // The extra error testcase must be counted too: 5 results of a verdict not judged give
    // tests="6" and errors="1". The same counts stand on both the outer and the inner element, as
    // there is only one suite.
    const std::string counts = "tests=\"" + std::to_string(v.results.size() + (notJudged ? 1 : 0)) +
                               "\" failures=\"" + std::to_string(v.Count(Status::Fail)) +
                               "\" errors=\"" + (notJudged ? "1" : "0") + "\" skipped=\"" +
                               std::to_string(v.Count(Status::Skip)) + "\"";
    const std::string name = XmlText(suite);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites name=\"printer-bench check\" " +
                      counts + ">\n  <testsuite name=\"" + name + "\" " + counts;
    // An empty timestamp means there is no record of the attempt, so the time, the host and the
    // properties are left out together.
    if (!attempt.timestamp.empty()) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.3f", attempt.seconds);
        xml += " timestamp=\"" + XmlText(attempt.timestamp) + "\" time=\"" + seconds +
               "\" hostname=\"" + XmlText(attempt.hostname) + "\">\n    <properties>\n";
        const auto property = [&](const char* key, const std::string& value) {
            xml += std::string("      <property name=\"") + key + "\" value=\"" + XmlText(value) +
                   "\"/>\n";
        };
        property("profile_sha256", attempt.profileSha256);
        property("capture_sha256", attempt.captureSha256);
        property("capture_bytes", std::to_string(attempt.captureBytes));
        property("tool_version", attempt.toolVersion);
        xml += "    </properties>\n";
    } else {
        xml += ">\n";
    }
    for (const Result& r : v.results) {
        xml += "    <testcase classname=\"" + name + "\" name=\"" + XmlText(r.name) + "\"";
        if (r.status == Status::Pass) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        if (r.status == Status::Fail) {
            xml += "      <failure message=\"" + XmlText(r.Message()) + "\" type=\"FAIL\">" +
                   XmlText(r.Message()) + "</failure>\n";
        } else {
            // A SKIP has its reason in found, such as "not judged: the capture is empty".
            xml += "      <skipped message=\"" + XmlText(r.found) + "\"/>\n";
        }
        xml += "    </testcase>\n";
    }
    if (notJudged) {
        // The board was not judged: an error of the test, not a failure of the board.
        const std::string why = XmlText("not judged: " + v.outcome.why);
        xml += "    <testcase classname=\"" + name + "\" name=\"verdict\">\n      <error message=\"" +
               why + "\" type=\"" + std::string(ReasonName(v.outcome.reason)) + "\">" + why +
               "</error>\n    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

} // namespace check
