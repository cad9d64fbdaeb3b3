/*
 * Turns a verdict's results and outcome into a summary line, plain text, JSON and JUnit XML. The
 * three longer forms take their failure wording from Result::Message, and text and JSON both end
 * on VerdictLine. The counts are taken from the results, but the final word comes from the
 * separate outcome field, and nothing here derives one from the other. Whoever fills a Verdict
 * must therefore set the outcome to agree with its results before calling a writer.
 */
#include "check/Verdict.h"

#include "check/Texts.h"

#include "board/Board.h"
#include "text/Utf8.h"

#include <charconv>
#include <cstdio>

namespace check {

std::string_view StatusName(Status status) {
    switch (status) {
    case Status::Pass:
        return "PASS";
    case Status::Fail:
        return "FAIL";
    case Status::Skip:
        return "SKIP";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new status is left out of the switch.
    return "";
}

std::string_view ReasonName(Reason reason) {
    switch (reason) {
    case Reason::None:
        return "";
    case Reason::NoBoard:
        return "no-board";
    case Reason::Silent:
        return "silent";
    case Reason::Device:
        return "device";
    case Reason::Stopped:
        return "stopped";
    case Reason::Short:
        return "short";
    case Reason::Empty:
        return "empty";
    case Reason::Io:
        return "io";
    }
    return "";
}

std::string_view OutcomeName(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::Pass:
        return "PASS";
    case Outcome::Kind::Fail:
        return "FAIL";
    case Outcome::Kind::NotJudged:
        return "NOT JUDGED";
    }
    return "";
}

double SampleSeconds(std::uint64_t index) {
    // The cast comes before the division so that the fraction of a second is kept whatever type
    // the pace has.
    return static_cast<double>(index) / board::kLinePace;
}

std::string PlaceText(std::uint64_t index) {
    return "sample " + std::to_string(index) + " (" + SecondsText(SampleSeconds(index)) + ")";
}

// A skipped result has no comparison to report, so its found text alone says why. Otherwise the
// place is added whenever there is an index, for a PASS as well as for a FAIL.
std::string Result::Message() const {
    if (status == Status::Skip) {
        return found;
    }
    std::string text = "expected " + expected + "; found " + found;
    if (index) {
        text += " at " + PlaceText(*index);
    }
    return text;
}

// Only a failure withstands this call. A Pass is replaced, because it is also the default outcome
// of a fresh Verdict and so doesn't prove that anything was decided.
void Verdict::NotJudged(Reason reason, std::string why) {
    if (!Failed()) {
        outcome = Outcome::NotJudged(reason, std::move(why));
    }
}

std::size_t Verdict::Count(Status status) const {
    std::size_t n = 0;
    for (const Result& r : results) {
        n += r.status == status ? 1 : 0;
    }
    return n;
}

// Skipped results are left out of the total: 12 results with 2 failed and 3 skipped read "FAIL: 2
// of 9 checks failed, 3 not judged".
std::string VerdictLine(const Verdict& v) {
    const std::size_t failed = v.Count(Status::Fail);
    const std::size_t skipped = v.Count(Status::Skip);
    const std::size_t judged = v.results.size() - skipped;
    const std::string notJudged = std::to_string(skipped) + " not judged";
    switch (v.outcome.kind) {
    case Outcome::Kind::NotJudged:
        // Every judged result is worded as passed here, so this outcome must not be combined with
        // a failed result. With nothing judged that part is dropped and only the skipped count
        // stays in the brackets.
        return "NOT JUDGED: " + v.outcome.why + " (" +
               (judged > 0 ? std::to_string(judged) + " checks passed, " : std::string()) +
               notJudged + ")";
    case Outcome::Kind::Fail:
        return "FAIL: " + std::to_string(failed) + " of " + std::to_string(judged) +
               " checks failed" + (skipped > 0 ? ", " + notJudged : std::string());
    case Outcome::Kind::Pass:
        break;
    }
    return "PASS: " + std::to_string(judged) + " checks passed" +
           (skipped > 0 ? ", " + notJudged : std::string());
}

namespace {

// A number as JSON writes it: the shortest text that reads back to it.
std::string JsonNumber(double v) {
    char text[64];
    // to_chars writes no terminating null, so its end pointer bounds the string. The shortest form
    // of a double fits well within 64 characters, hence no error check. The value must be finite,
    // as JSON has no form for infinity or NaN.
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string JsonBound(const std::optional<double>& v) {
    return v ? JsonNumber(*v) : std::string("null");
}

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
        case '\n':
            // Written as a character reference because an XML parser turns a raw line break inside
            // an attribute into a space.
            out += "&#10;";
            break;
        case '\t':
        case '\r':
            out += c;
            break;
        default:
            // Where char is signed, bytes of 0x80 and above are negative. Without the cast they
            // would compare below 0x20, and the bytes of valid multi-byte characters would be
            // replaced.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += text::kReplacement;
            } else {
                out += c;
            }
        }
    });
}

} // namespace

std::string VerdictText(const Verdict& v) {
    std::string text;
    for (const Result& r : v.results) {
        text += std::string(StatusName(r.status)) + "  " + r.name + ": " + r.Message() + "\n";
    }
    return text + VerdictLine(v) + "\n";
}

// The checks and the summary come first and the attempt's keys last, so the object starts the same
// with or without an attempt.
std::string VerdictJson(const Verdict& v, const Attempt* attempt) {
    std::string json = "{\"verdict\":\"" + std::string(OutcomeName(v.outcome.kind)) + "\"";
    // Why it was not judged: the reason's kind and its words, null for a verdict.
    if (v.outcome.kind == Outcome::Kind::NotJudged) {
        // The reason's name goes in unescaped because it is one of ReasonName's fixed words; the
        // free text beside it needs escaping.
        json += ",\"reason\":\"" + std::string(ReasonName(v.outcome.reason)) + "\",\"why\":\"" +
                text::JsonEscaped(v.outcome.why) + "\"";
    } else {
        json += ",\"reason\":null,\"why\":null";
    }
    json += ",\"samples\":" + std::to_string(v.samples) +
                       ",\"passed\":" + std::to_string(v.Count(Status::Pass)) +
                       ",\"failed\":" + std::to_string(v.Count(Status::Fail)) +
                       ",\"skipped\":" + std::to_string(v.Count(Status::Skip)) + ",\"checks\":[";
    for (std::size_t i = 0; i < v.results.size(); ++i) {
        const Result& r = v.results[i];
        json += (i ? "," : "") + std::string("{\"name\":\"") + text::JsonEscaped(r.name) +
                "\",\"result\":\"" + std::string(StatusName(r.status)) + "\",\"expected\":\"" +
                text::JsonEscaped(r.expected) + "\",\"found\":\"" + text::JsonEscaped(r.found) + "\"";
        // A check without a place has no index or seconds keys at all, rather than nulls.
        if (r.index) {
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%.6f", SampleSeconds(*r.index));
            json += ",\"index\":" + std::to_string(*r.index) + ",\"seconds\":" + seconds;
        }
        // The limits and unit appear only beside a measured value. A one-sided limit then shows
        // null for its open side.
        if (r.value) {
            json += ",\"value\":" + JsonNumber(*r.value) + ",\"low\":" + JsonBound(r.low) +
                    ",\"high\":" + JsonBound(r.high) + ",\"unit\":\"" + std::string(r.unit) + "\"";
        }
        json += ",\"message\":\"" + text::JsonEscaped(r.Message()) + "\"}";
    }
    json += "],\"summary\":\"" + text::JsonEscaped(VerdictLine(v)) + "\"";
    if (attempt != nullptr) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.3f", attempt->seconds);
        // Each field begins with its own comma, which works because the summary always stands
        // before it. Numbers are appended outside this helper, since it puts quotes around its
        // value.
        const auto field = [&](const char* name, const std::string& value) {
            json += std::string(",\"") + name + "\":\"" + text::JsonEscaped(value) + "\"";
        };
        field("name", attempt->name);
        field("timestamp", attempt->timestamp);
        json += std::string(",\"time\":") + seconds;
        field("hostname", attempt->hostname);
        field("profile_sha256", attempt->profileSha256);
        field("capture_sha256", attempt->captureSha256);
        json += ",\"capture_bytes\":" + std::to_string(attempt->captureBytes);
        field("tool_version", attempt->toolVersion);
    }
    return json + "}\n";
}

// Leaves the timestamp empty, which makes the other overload omit the time, the host and the
// properties.
std::string VerdictJunit(const Verdict& v, std::string_view suite) {
    Attempt attempt;
    attempt.name = std::string(suite);
    return VerdictJunit(v, attempt);
}

std::string VerdictJunit(const Verdict& v, const Attempt& attempt) {
    const std::string_view suite = attempt.name;
    const bool notJudged = v.outcome.kind == Outcome::Kind::NotJudged;
    // The extra test is the "verdict" case appended at the end when the board was not judged. With
    // 12 skipped results this gives 13 tests, 0 failures, 1 error and 12 skipped. The same string
    // serves both the outer and the inner element, as there is a single suite.
    const std::string counts = "tests=\"" + std::to_string(v.results.size() + (notJudged ? 1 : 0)) +
                               "\" failures=\"" + std::to_string(v.Count(Status::Fail)) +
                               "\" errors=\"" + (notJudged ? "1" : "0") + "\" skipped=\"" +
                               std::to_string(v.Count(Status::Skip)) + "\"";
    const std::string name = XmlText(suite);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites name=\"printer-bench check\" " +
                      counts + ">\n  <testsuite name=\"" + name + "\" " + counts;
    // The timestamp stands for the whole record: without it, the other attempt fields are not
    // written even if they are set. Both branches must close the opening testsuite tag, which is
    // still unfinished here.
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
            // A passed case is already closed by its own tag, so the closing testcase tag below
            // must be skipped.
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
    // Must stay under the same condition as the extra test and the error in the counts above, or
    // the totals would disagree with the cases listed.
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
