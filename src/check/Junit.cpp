#include "check/Verdict.h"

namespace check {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there is none there.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the bounds of the second byte
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

// Text for an XML attribute or element: markup escaped, and what XML 1.0 cannot hold (control
// characters, bytes that are no UTF-8, such as a file name's) replaced by U+FFFD.
std::string XmlText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = SequenceLength(text, i);
        if (n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' &&
                       c != '\r')) {
            out += "\xEF\xBF\xBD";
            i += n == 0 ? 1 : n;
            continue;
        }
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
        case '\n':
            out += "&#10;";
            break;
        default:
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

} // namespace

std::string VerdictJunit(const Verdict& v, std::string_view suite) {
    const bool notJudged = v.outcome.kind == Outcome::Kind::NotJudged;
    const std::string counts = "tests=\"" + std::to_string(v.results.size() + (notJudged ? 1 : 0)) +
                               "\" failures=\"" + std::to_string(v.Count(Status::Fail)) +
                               "\" errors=\"" + (notJudged ? "1" : "0") + "\" skipped=\"" +
                               std::to_string(v.Count(Status::Skip)) + "\"";
    const std::string name = XmlText(suite);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites name=\"printer-bench check\" " +
                      counts + ">\n  <testsuite name=\"" + name + "\" " + counts + ">\n";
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
