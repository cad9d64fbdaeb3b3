// The run report's parts without a browser: the columns of a capture however it is cut into
// pieces, the blocks as the page packs them, what the page does with a hostile file name.
#include "analyzer/Analyzer.h"
#include "report/Page.h"

#include "simulator/BoardModel.h"
#include "support/ReferenceScan.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Capture(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    // Long steady stretches with steps and now and then a sensor change, as a board sends.
    std::uint8_t b = 0x80;
    for (auto& x : v) {
        const unsigned r = gen() % 100;
        if (r < 30)
            b ^= 0x01;
        else if (r < 32)
            b ^= 0x02;
        else if (r == 32)
            b ^= static_cast<std::uint8_t>(0x10 << (gen() % 4));
        x = b;
    }
    return v;
}

// A column's numbers worked out from its span alone.
report::Column Expected(const std::vector<std::uint8_t>& v, std::uint64_t first, std::uint64_t end,
                        const std::vector<analyzer::Block>& blocks) {
    report::Column c;
    c.first = first;
    for (std::uint64_t i = first == 0 ? 0 : first - 1; i < end; ++i) {
        c.levels.any |= v[i];
        c.levels.all &= v[i];
    }
    std::int64_t position = 0;
    std::uint64_t lastRise = 0;
    bool rose = false;
    for (std::uint64_t i = 1; i < end; ++i) {
        const bool rise = (v[i] & 1) && (i == 1 || !(v[i - 1] & 1));
        if (!rise)
            continue;
        position += (v[i] & 2) ? -1 : 1;
        if (i >= first) {
            ++((v[i] & 2) ? c.backward : c.forward);
            if (rose && (c.shortestStep == 0 || i - lastRise < c.shortestStep))
                c.shortestStep = i - lastRise;
        }
        rose = true;
        lastRise = i;
    }
    c.position = position;
    c.blocks = static_cast<std::uint64_t>(std::count_if(
        blocks.begin(), blocks.end(), [&](const auto& b) { return b.index >= first && b.index < end; }));
    return c;
}

void ExpectColumn(const report::Column& got, const report::Column& want, std::size_t c) {
    SCOPED_TRACE("column " + std::to_string(c));
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.levels.any, want.levels.any);
    EXPECT_EQ(got.levels.all, want.levels.all);
    EXPECT_EQ(got.forward, want.forward);
    EXPECT_EQ(got.backward, want.backward);
    EXPECT_EQ(got.shortestStep, want.shortestStep);
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.blocks, want.blocks);
}

class Marks : public analyzer::BlockSink {
public:
    explicit Marks(report::RunColumns& c) : m_c(c) {}
    void Add(const analyzer::Block& b) override { m_c.MarkBlock(b.index); }

private:
    report::RunColumns& m_c;
};

} // namespace

// Known lengths take the overview's spans; unknown ones spans of 2^k samples, folded as the
// capture grows. Either way every piece size gives the same columns.
TEST(RunColumns, EachColumnHoldsWhatItsSpanHoldsHoweverTheCaptureIsCut) {
    for (const std::size_t n : {1u, 2u, 3u, 15u, 16u, 17u, 1000u, 4099u}) {
        const auto v = Capture(n, static_cast<unsigned>(n));
        const auto blocks = testsupport::SampleBySample(v);
        for (const bool known : {true, false}) {
            for (const std::size_t piece : {1u, 7u, 64u, 5000u}) {
                SCOPED_TRACE(std::to_string(n) + " samples, pieces of " + std::to_string(piece) +
                             (known ? ", length known" : ", length unknown"));
                report::RunColumns run(16, known ? std::optional<std::uint64_t>(n) : std::nullopt);
                Marks marks(run);
                analyzer::Scanner scan(marks, &run);
                for (std::size_t at = 0; at < n; at += piece) {
                    const auto part = std::span(v).subspan(at, std::min(piece, n - at));
                    run.Feed(part);
                    scan.Feed(part);
                }
                const auto& cols = run.Columns();
                ASSERT_EQ(run.Samples(), n);
                ASSERT_LE(cols.size(), 16u);
                if (known) {
                    ASSERT_EQ(cols.size(), std::min<std::size_t>(n, 16));
                } else {
                    ASSERT_GE(cols.size(), std::min<std::size_t>(n, 9));
                }
                for (std::size_t c = 0; c < cols.size(); ++c) {
                    const std::uint64_t end = c + 1 < cols.size() ? cols[c + 1].first : n;
                    const std::uint64_t want =
                        known ? analyzer::OverviewColumn(0, n, static_cast<int>(cols.size()),
                                                         static_cast<int>(c))
                                    .first
                              : c * (cols.size() > 1 ? cols[1].first : 1);
                    EXPECT_EQ(cols[c].first, want);
                    ExpectColumn(cols[c], Expected(v, cols[c].first, end, blocks), c);
                }
                std::uint64_t forward = 0;
                for (const auto& c : cols)
                    forward += c.forward;
                EXPECT_EQ(forward, scan.StepsForward());
            }
        }
    }
}

// Columns of many spans each, along every scan path: the spans a column holds whole are taken
// at once (their rises counted together, each looked at only while the column's fastest step
// can get faster), those across a column's edge rise by rise. Trains whose fastest step comes
// late in a column or early, a column with no step, and the board's own run.
TEST(RunColumns, ColumnsOfManySpansGiveTheirSpansNumbersAlongEveryScanPath) {
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> captures;
    captures.push_back({"the board's run", simulator::BoardModel(3).Take(200000)});
    {
        // Trains of steps at a period each, the fastest (2) late; a still stretch.
        std::vector<std::uint8_t> v;
        for (const unsigned period : {9u, 5u, 7u, 2u, 11u, 3u}) {
            for (unsigned k = 0; k < 4000; ++k)
                v.push_back(static_cast<std::uint8_t>(0x80 | (k % period == 0 ? 1 : 0) |
                                                      (period % 2 ? 2 : 0)));
            v.insert(v.end(), 9000, 0x80);
        }
        captures.push_back({"trains and still stretches", v});
    }
    for (const auto& [what, v] : captures) {
        const auto blocks = testsupport::SampleBySample(v);
        for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
            ASSERT_TRUE(analyzer::UseScanPath(path));
            for (const bool known : {true, false}) {
                for (const std::size_t piece : {v.size(), std::size_t{65536}, std::size_t{1000},
                                                std::size_t{63}}) {
                    SCOPED_TRACE(std::string(what) + ", " + analyzer::ScanPathName(path) +
                                 ", pieces of " + std::to_string(piece) +
                                 (known ? ", length known" : ", length unknown"));
                    report::RunColumns run(10, known ? std::optional<std::uint64_t>(v.size())
                                                     : std::nullopt);
                    Marks marks(run);
                    analyzer::Scanner scan(marks, &run);
                    for (std::size_t at = 0; at < v.size(); at += piece) {
                        const auto part = std::span(v).subspan(at, std::min(piece, v.size() - at));
                        run.Feed(part);
                        scan.Feed(part);
                    }
                    const auto& cols = run.Columns();
                    for (std::size_t c = 0; c < cols.size(); ++c) {
                        const std::uint64_t end = c + 1 < cols.size() ? cols[c + 1].first : v.size();
                        ExpectColumn(cols[c], Expected(v, cols[c].first, end, blocks), c);
                    }
                }
            }
        }
        analyzer::UseScanPath(analyzer::ScanPaths().back());
    }
}

namespace {

std::string Page(const std::vector<std::uint8_t>& v, const std::string& name,
                 double rate = 10472.7) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    report::PageWriter page(f, {name, "printer-bench-cli 9.9", "now"}, rate, v.size(), nullptr);
    page.Feed(v);
    EXPECT_TRUE(page.Finish({{"samples", std::to_string(v.size())}}, nullptr));
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

// The blocks of the worked example, three numbers each: samples since the block before, net
// steps, the sample with the changed lines' marks above it.
TEST(PageWriter, PacksTheBlocksOfTheWorkedExample) {
    const std::vector<std::uint8_t> v{0xD0, 0xD1, 0xD0, 0xD1, 0x91, 0x92, 0x93, 0x83, 0x03,
                                      0x23, 0xA3};
    const std::string page = Page(v, "worked.dat");
    EXPECT_NE(page.find("id=\"blocks\">[1,0,209,3,2,1169,3,-1,387,1,0,2051,2,0,2211]</script>"),
              std::string::npos);
    EXPECT_NE(page.find("<td id=\"summary-samples\">11</td>"), std::string::npos);
    EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
}

TEST(PageWriter, AnEmptyCaptureStillMakesAWholePage) {
    const std::string page = Page({}, "empty.dat");
    EXPECT_NE(page.find("id=\"blocks\">[]</script>"), std::string::npos);
    EXPECT_NE(page.find("\"first\":[]"), std::string::npos);
    EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);
}

// A file may be named anything: the page shows the name and runs nothing of it.
TEST(PageWriter, AFileNameIsTextNeverMarkup) {
    const std::string page = Page({0x80, 0x00}, "<script>alert(1)</script>&\"\xff.dat");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;\xEF\xBF\xBD.dat"),
              std::string::npos);
}

namespace {

std::string Between(const std::string& page, const std::string& from, const std::string& to) {
    const auto a = page.find(from);
    const auto b = page.find(to, a);
    return a == std::string::npos || b == std::string::npos ? "" : page.substr(a, b - a);
}

} // namespace

// A long run's axis gives its times in hours, minutes and seconds, in both pictures: 20,000
// samples at one a second, ticks every 5,000.
TEST(PageWriter, ALongRunsAxisIsInHoursMinutesAndSeconds) {
    const std::string s = Page(std::vector<std::uint8_t>(20000, 0x80), "long.dat", 1.0);
    for (const char* label : {">0 s<", ">1:23:20<", ">2:46:40<", ">4:10:00<"}) {
        const auto first = s.find(label);
        EXPECT_NE(first, std::string::npos) << label;
        EXPECT_NE(s.find(label, first + 1), std::string::npos) << label << " on one picture only";
    }
    EXPECT_EQ(s.find("e+0"), std::string::npos);
    // The run's length beside its seconds, its minutes wrapped at the hour: 20,000 s.
    EXPECT_NE(s.find("<span id=\"seconds\">20000.000000</span> с (5:33:20)"), std::string::npos)
        << Between(s, "<td id=\"length\">", "</td>");
}

// A run's length is down to the second it has reached, where an axis rounds: 35,996 samples at
// ten a second are 3599.6 s, not yet an hour.
TEST(PageWriter, ARunsLengthShowsNoSecondItHasNotReached) {
    const std::string s = Page(std::vector<std::uint8_t>(35996, 0x80), "hour.dat", 10.0);
    EXPECT_NE(s.find("<span id=\"seconds\">3599.600000</span> с (0:59:59)"), std::string::npos)
        << Between(s, "<td id=\"length\">", "</td>");
}

TEST(PageWriter, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    report::PageWriter page(full, {"x", "v", "now"}, 10472.7, 2, nullptr);
    page.Feed(std::vector<std::uint8_t>{0x80, 0x00});
    EXPECT_FALSE(page.Finish({}, nullptr));
    std::fclose(full);
}

// Standard input has no length up front: its columns fold as it grows, and its blocks and
// summary are those of the same capture read from a file.
TEST(ReportCommand, APipedCaptureGivesTheBlocksAndSummaryOfTheFile) {
    testsupport::TempDir dir;
    const auto v = Capture(300000, 5);
    const std::string bytes(v.begin(), v.end());
    testsupport::WriteAll(dir.File("cap"), bytes);
    const auto file = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "report", dir.File("cap"), "-o", dir.File("file.html")});
    ASSERT_EQ(file.exit, 0) << file.err;
    const auto piped = testsupport::RunTool({PRINTER_BENCH_CLI, "report", "-", "-o", "-"},
                                            {.input = bytes});
    ASSERT_EQ(piped.exit, 0) << piped.err;
    const std::string page = testsupport::ReadAll(dir.File("file.html"));
    for (const auto& [from, to] : {std::pair{"id=\"blocks\">", "</script>"},
                                   std::pair{"<table id=\"summary\">", "</table>"}}) {
        const std::string part = Between(page, from, to);
        EXPECT_GT(part.size(), 100u);
        EXPECT_EQ(Between(piped.out, from, to), part);
    }
    EXPECT_NE(piped.out.find("<td id=\"capture\">стандартный ввод</td>"), std::string::npos);
}

// A profile may be named anything too: the verdict's part of the page shows its name as text.
TEST(ReportCommand, AProfilesNameIsTextNeverMarkup) {
    testsupport::TempDir dir;
    const auto v = Capture(20000, 3);
    testsupport::WriteAll(dir.File("cap.dat"), std::string(v.begin(), v.end()));
    testsupport::WriteAll(dir.File("<b>&.toml"), "[run]\nnet_steps = 5\n");
    const auto ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "report", "cap.dat", "--profile", "<b>&.toml", "-o", "page.html"},
        {.cwd = dir.Path()});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    const std::string page = testsupport::ReadAll(dir.File("page.html"));
    EXPECT_EQ(page.find("<b>&"), std::string::npos) << "the profile's name went in as markup";
    EXPECT_NE(page.find("<span id=\"profile\">&lt;b&gt;&amp;.toml</span>"), std::string::npos)
        << Between(page, "<p class=\"profile\">", "</p>");
}
