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
// is written. In the order of the figures' other formats, each call appending to text: the
// summary, then the re-tested boards' attempts and the boards not judged as they come
// (Summary, Retested..., BeginNotJudged, NotJudged..., End), each attempt linked to its
// report.html under the runs folder. formats/ makes it one of the figures' modules.
class YieldPage {
public:
    explicit YieldPage(const YieldHeader& header);
    void Summary(const results::Summary& summary, std::string& text);
    void Retested(const results::AttemptLine& attempt, std::string& text);
    void BeginNotJudged(std::string& text);
    void NotJudged(const results::AttemptLine& attempt, std::string& text);
    void End(std::string& text);

private:
    std::string Link(const results::AttemptLine& attempt) const;

    YieldHeader m_header;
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
