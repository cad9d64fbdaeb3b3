#pragma once

#include "results/Figures.h"

#include <cstdio>
#include <string>

namespace report {

struct YieldHeader {
    std::string database;  // as messages name it, without a password
    std::string selection; // the attempts the figures are of, in words
    std::string version;
    std::string made;
    std::string runs; // the runs folder relative to the page's folder ("" when it is that folder)
};

// The line's figures as one page that needs nothing but itself: no request leaves it (its
// policy admits only its own style, by hash, and no script), the charts drawn as SVG when it
// is written. The summary first, then the re-tested boards' attempts and the boards not judged
// as they come (Retested..., BeginNotJudged, NotJudged..., Finish), each attempt linked to its
// report.html under the runs folder.
class YieldPage {
public:
    YieldPage(std::FILE* out, const YieldHeader& header, const results::Summary& summary);
    void Retested(const results::AttemptLine& attempt);
    void BeginNotJudged();
    void NotJudged(const results::AttemptLine& attempt);
    void Finish();

private:
    void Put(const std::string& text);
    void Flush();
    std::string Link(const results::AttemptLine& attempt) const;

    std::FILE* m_out;
    YieldHeader m_header;
    std::string m_text;
    std::string m_serial;
    bool m_open = false; // a re-tested board's row is open
    std::int64_t m_notJudged = 0;
};

// The runs folder as a link from the page's folder reaches it: "runs", "../runs", "".
std::string RelativeRuns(const std::string& pagePath, const std::string& runs);
// A relative path as a link's address: each character other than letters, digits, - . _ ~
// and / percent-encoded.
std::string UrlPath(const std::string& path);
// The page's policy: nothing from anywhere, its own style by its SHA-256.
std::string YieldPolicy();

} // namespace report
