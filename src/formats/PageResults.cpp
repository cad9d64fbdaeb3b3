// The figures as one HTML page (report::YieldPage), for results --html: the same calls as the
// other formats, into a file of its own beside them.
#include "formats/ResultsFormat.h"

#include "report/YieldPage.h"

namespace formats {

namespace {

report::YieldHeader HeaderOf(const FiguresOf& of) {
    report::YieldHeader header;
    header.database = of.database;
    header.selection = SelectionText(of.filter);
    header.version = of.version;
    header.made = of.made;
    header.runs = of.runs;
    return header;
}

class PageFigures : public FiguresWriter {
public:
    explicit PageFigures(const FiguresOf& of) : m_page(HeaderOf(of)) {}

    void Summary(const results::Summary& s, std::string& text) override { m_page.Summary(s, text); }
    void Retested(const results::AttemptLine& a, std::string& text) override {
        m_page.Retested(a, text);
    }
    void BeginNotJudged(std::string& text) override { m_page.BeginNotJudged(text); }
    void NotJudged(const results::AttemptLine& a, std::string& text) override {
        m_page.NotJudged(a, text);
    }
    void End(std::string& text) override { m_page.End(text); }

private:
    report::YieldPage m_page;
};

} // namespace

extern const ResultsFormat kPageResults = {
    "html", {"html", "htm"}, nullptr, MakeFigures<PageFigures>, nullptr};

} // namespace formats
