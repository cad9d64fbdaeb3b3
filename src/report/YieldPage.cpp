/*
 * Builds the HTML page of a line's test results as text that the caller receives piece by piece.
 * Summary writes the head, the figures and charts and the start of the table of retested boards;
 * Retested then adds attempts to it, BeginNotJudged closes it and opens the table of boards
 * without a judgement, NotJudged adds rows there, and End closes the page. The calls must come in
 * that order, because each piece continues the markup the one before left open. m_open and
 * m_serial carry the unfinished row from one Retested call to the next. The charts are inline SVG
 * and the page has no script.
 */
#include "report/YieldPage.h"

#include "report/Assets.h"
#include "report/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace report {

namespace {

std::string Percent(std::int64_t part, std::int64_t whole) {
    return results::Percent(part, whole, "–");
}

// Six significant digits, so 0.123456789 becomes 0.123457, and very large or small values take an
// exponent.
std::string Real(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string Maybe(const std::optional<double>& v) {
    return v ? Real(*v) : "–";
}

std::string Int(std::int64_t n) {
    return std::to_string(n);
}

// A chart's plot: its frame and a grid line at each quarter of its height, k = 0 at the bottom
// to 4 at the top, each followed by what labels(k, y) writes beside it.
std::string PlotGrid(double left, double top, double plotW, double plotH,
                     const std::function<std::string(int k, double y)>& labels) {
    std::string svg = "<rect class=\"plot\" x=\"" + Coordinate(left) + "\" y=\"" +
                      Coordinate(top) + "\" width=\"" + Coordinate(plotW) + "\" height=\"" +
                      Coordinate(plotH) + "\"/>";
    for (int k = 0; k <= 4; ++k) {
        // y grows downwards: k = 0 gives the plot's lower edge and k = 4 its top.
        const double y = top + plotH * (1 - k / 4.0);
        svg += "<line class=\"grid\" x1=\"" + Coordinate(left) + "\" x2=\"" +
               Coordinate(left + plotW) + "\" y1=\"" + Coordinate(y) + "\" y2=\"" +
               Coordinate(y) + "\"/>" + labels(k, y);
    }
    return svg;
}

// The failure Pareto: a bar a check in count order, the running share as a line over them
// (its axis on the right, 0 to 100 %).
std::string ParetoSvg(const results::Summary& s) {
    const double width = 960, height = 300, left = 56, right = 56, top = 16, bottom = 84;
    const double plotW = width - left - right, plotH = height - top - bottom;
    // Starting at 1 keeps the bar heights defined when no check has a count.
    std::int64_t most = 1;
    for (const auto& e : s.pareto) {
        most = std::max(most, e.count);
    }
    // The bars share the plot's width evenly; the lower bound of 1 avoids a division by zero for
    // an empty list.
    const double slot = plotW / static_cast<double>(std::max<std::size_t>(s.pareto.size(), 1));
    std::string svg = "<svg id=\"pareto\" class=\"chart\" viewBox=\"0 0 " + Coordinate(width) +
                      " " + Coordinate(height) + "\" role=\"img\" aria-label=\"Парето отказов\">";
    // The left labels are counts, quarters of the largest one, and need not be whole: with 10 at
    // the top the first line above the bottom reads 2.5. The right labels are percentages for the
    // running line.
    svg += PlotGrid(left, top, plotW, plotH, [&](int k, double y) {
        return "<text class=\"name\" x=\"" + Coordinate(left - 6) + "\" y=\"" +
               Coordinate(y + 4) + "\">" + Real(static_cast<double>(most) * k / 4.0) +
               "</text><text x=\"" + Coordinate(left + plotW + 6) + "\" y=\"" +
               Coordinate(y + 4) + "\">" + Int(25 * k) + " %</text>";
    });
    std::string points;
    std::int64_t running = 0;
    // Bars and line have different scales: a bar is measured against the largest count, the line
    // against all failed attempts. Counts of 6, 3 and 1 in 10 failed attempts give bars of full,
    // half and a sixth of the height, while the line climbs through 60, 90 and 100 %. The line
    // rises this way because the running sum follows the order of s.pareto, which is taken as it
    // comes.
    for (std::size_t k = 0; k < s.pareto.size(); ++k) {
        const auto& e = s.pareto[k];
        running += e.count;
        const double h = plotH * static_cast<double>(e.count) / static_cast<double>(most);
        const double x = left + slot * static_cast<double>(k);
        const double share = results::Ratio(running, s.failedAttempts);
        // The bar fills 76 % of its slot with 12 % free on either side. Its title holds the
        // check's whole name, which the label below may cut.
        svg += "<rect class=\"bar\" data-check=\"" + Html(e.check) + "\" data-count=\"" +
               Int(e.count) + "\" x=\"" + Coordinate(x + slot * 0.12) + "\" y=\"" +
               Coordinate(top + plotH - h) + "\" width=\"" + Coordinate(slot * 0.76) +
               "\" height=\"" + Coordinate(h) + "\"><title>" + Html(e.check) + ": " +
               Int(e.count) + "</title></rect>";
        const double cx = x + slot / 2, cy = top + plotH * (1 - share);
        points += (points.empty() ? "" : " ") + Coordinate(cx) + "," + Coordinate(cy);
        svg += "<circle class=\"running-dot\" data-running=\"" + Real(share) + "\" cx=\"" +
               Coordinate(cx) + "\" cy=\"" + Coordinate(cy) + "\" r=\"3\"/>";
        std::string label = e.check;
        // The sizes are bytes, not letters. The cut steps back from byte 26 while that byte
        // continues a UTF-8 character, so no character is split: 15 two-byte letters are 30 bytes
        // and keep their first 13, and with one ASCII character in front the cut moves to byte 25.
        // The ellipsis takes 3 bytes, so the result is never longer than the name was.
        if (label.size() > 28) {
            std::size_t cut = 26;
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            label = label.substr(0, cut) + "…";
        }
        // The label is moved to its place first and then turned about that point, so its anchor
        // stays under the bar; the chart's large bottom margin is room for the slanted text.
        svg += "<text class=\"name\" transform=\"translate(" + Coordinate(cx + 4) + "," +
               Coordinate(top + plotH + 8) + ") rotate(-40)\">" + Html(label) + "</text>";
    }
    if (!points.empty()) {
        svg += "<polyline id=\"running-share\" class=\"running\" points=\"" + points + "\"/>";
    }
    svg += "</svg>";
    return svg;
}

// First-pass yield by hour: a bar an hour, 0 to 100 %, the boards of the hour above it.
std::string HoursSvg(const results::Summary& s) {
    // The top margin holds the number of boards over a bar that reaches 100 %: its text then sits
    // at y = 18, above the plot's edge at 22.
    const double width = 960, height = 240, left = 56, right = 16, top = 22, bottom = 44;
    const double plotW = width - left - right, plotH = height - top - bottom;
    const double slot = plotW / static_cast<double>(std::max<std::size_t>(s.hours.size(), 1));
    std::string svg = "<svg id=\"hours\" class=\"chart\" viewBox=\"0 0 " + Coordinate(width) +
                      " " + Coordinate(height) +
                      "\" role=\"img\" aria-label=\"Выход с первого раза по часам\">";
    svg += PlotGrid(left, top, plotW, plotH, [&](int k, double y) {
        return "<text class=\"name\" x=\"" + Coordinate(left - 6) + "\" y=\"" +
               Coordinate(y + 4) + "\">" + Int(25 * k) + " %</text>";
    });
    for (std::size_t k = 0; k < s.hours.size(); ++k) {
        const results::Tally& t = s.hours[k];
        // The bar's height is the share of the hour's boards that passed at once, not their
        // number, so a tall bar may stand for very few boards; the count above it tells them
        // apart.
        const double yield = results::Ratio(t.firstPass, t.boards);
        const double x = left + slot * static_cast<double>(k);
        const double h = plotH * yield;
        svg += "<rect class=\"bar hour\" data-hour=\"" + Html(t.key) + "\" data-boards=\"" +
               Int(t.boards) + "\" data-yield=\"" + Real(yield) + "\" x=\"" +
               Coordinate(x + slot * 0.1) + "\" y=\"" + Coordinate(top + plotH - h) +
               "\" width=\"" + Coordinate(slot * 0.8) + "\" height=\"" + Coordinate(h) +
               "\"><title>" + Html(t.key) + ":00 UTC: " + Percent(t.firstPass, t.boards) + ", " +
               Int(t.boards) + " плат</title></rect>";
        svg += "<text class=\"tick\" x=\"" + Coordinate(x + slot / 2) + "\" y=\"" +
               Coordinate(top + plotH - h - 4) + "\">" + Int(t.boards) + "</text>";
        // The key holds the date in its first ten characters and the hour in the two after a
        // separator. A key too short for that is shown whole, which also keeps substr from
        // starting past its end.
        const std::string hour = t.key.size() >= 13 ? t.key.substr(11, 2) + ":00" : t.key;
        svg += "<text class=\"tick\" x=\"" + Coordinate(x + slot / 2) + "\" y=\"" +
               Coordinate(top + plotH + 16) + "\">" + Html(hour) + "</text>";
        // The date is written under the first bar and wherever it differs from the bar before, so
        // a run of hours within one day shows it once. The test for k == 0 must come first, as the
        // first bar has no predecessor.
        if (k == 0 || s.hours[k - 1].key.substr(0, 10) != t.key.substr(0, 10)) {
            svg += "<text class=\"tick\" x=\"" + Coordinate(x + slot / 2) + "\" y=\"" +
                   Coordinate(top + plotH + 32) + "\">" + Html(t.key.substr(0, 10)) + "</text>";
        }
    }
    svg += "</svg>";
    return svg;
}

// A check's values in their bins, its limits and its mean.
std::string DistributionSvg(const results::Capability& c) {
    // The width and height are repeated as literals in the view box and in the lines' y2 below; a
    // change here has to be made there too.
    const double width = 260, height = 44, pad = 2;
    std::int64_t most = 1;
    for (const std::int64_t b : c.bins) {
        most = std::max(most, b);
    }
    const double span = c.binWidth * static_cast<double>(c.bins.size());
    // Maps a value to x on the scale of the bins. With binLow 4 and 20 bins of 0.1 the span is 2,
    // and the value 5 lands at 2 + 256 * 0.5 = 130, the middle. When the bins cover no width,
    // everything goes to the middle instead of being divided by zero.
    auto xOf = [&](double v) {
        return span > 0 ? pad + (width - 2 * pad) * (v - c.binLow) / span : width / 2;
    };
    std::string svg = "<svg class=\"dist\" viewBox=\"0 0 260 44\">";
    // Bins fill the same padded width as xOf, so bin k starts at the x of binLow + k * binWidth
    // and the limit and mean lines stand in the right place among the bars.
    const double slot = (width - 2 * pad) / static_cast<double>(std::max<std::size_t>(c.bins.size(), 1));
    for (std::size_t k = 0; k < c.bins.size(); ++k) {
        if (c.bins[k] == 0) {
            continue;
        }
        // The tallest bar stays 6 units below the top edge, where the limit and mean lines still
        // show above it.
        const double h = (height - 6) * static_cast<double>(c.bins[k]) / static_cast<double>(most);
        svg += "<rect class=\"bar\" x=\"" + Coordinate(pad + slot * static_cast<double>(k)) +
               "\" y=\"" + Coordinate(height - h) + "\" width=\"" + Coordinate(slot) +
               "\" height=\"" + Coordinate(h) + "\"/>";
    }
    // Either limit may be absent; a check bounded on one side gets one line.
    for (const auto& [limit, side] : {std::pair{c.low, "low"}, std::pair{c.high, "high"}}) {
        if (limit) {
            const double x = xOf(*limit);
            svg += std::string("<line class=\"limit ") + side + "\" x1=\"" + Coordinate(x) +
                   "\" x2=\"" + Coordinate(x) + "\" y1=\"0\" y2=\"44\"/>";
        }
    }
    const double m = xOf(c.mean);
    svg += "<line class=\"mean\" x1=\"" + Coordinate(m) + "\" x2=\"" + Coordinate(m) +
           "\" y1=\"0\" y2=\"44\"/></svg>";
    return svg;
}

// One table layout for hours, stations and operators. id and keyName are written unescaped and
// have to be literals; the keys come from the data and are escaped. Both yields are shares of the
// row's boards. Without rows the table is its heading alone.
std::string TallyTable(const char* id, const char* keyName, const std::vector<results::Tally>& rows) {
    std::string t = std::string("<table class=\"figures\" id=\"") + id + "\"><tr><th class=\"name\">" +
                    keyName +
                    "</th><th>плат</th><th>с первого раза</th><th>выход с первого раза</th>"
                    "<th>годных в итоге</th><th>повторных</th></tr>";
    for (const results::Tally& r : rows) {
        t += "<tr data-key=\"" + Html(r.key) + "\"><td class=\"name\">" + Html(r.key) + "</td><td>" +
             Int(r.boards) + "</td><td>" + Int(r.firstPass) + "</td><td>" +
             Percent(r.firstPass, r.boards) + "</td><td>" + Percent(r.finalPass, r.boards) +
             "</td><td>" + Int(r.retested) + "</td></tr>";
    }
    return t + "</table>";
}

} // namespace

// The policy admits one style element, by the hash of its content, and no script. Summary must
// therefore put kYieldStyle between the style tags byte for byte: one added space or line break
// there and the browser drops the styles. Style attributes are not covered by the hash either,
// which is why the markup sets its looks through classes and SVG attributes.
std::string YieldPolicy() {
    return "default-src 'none'; style-src 'sha256-" + Sha256Base64(kYieldStyle) +
           "'; img-src data:";
}

// Gives the runs folder as seen from the page's folder, for use in links: a page in /data/out and
// runs in /data/runs give ../runs. An empty result means that both are the same folder, and Link
// then writes no prefix.
std::string RelativeRuns(const std::string& pagePath, const std::string& runs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both paths are made absolute and resolved the same way before they are compared, since
    // lexically_relative looks at the names alone and would be misled by links or dots in them.
    // The weak form accepts paths whose last parts do not exist yet.
    const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(pagePath), ec).parent_path(), ec);
    const fs::path target = fs::weakly_canonical(fs::absolute(fs::path(runs), ec), ec);
    const fs::path relative = target.lexically_relative(folder);
    // No relative path exists between different roots, such as two drives; the absolute path is
    // used then. Otherwise the generic form gives forward slashes on Windows too, as a URL needs.
    const std::string text = relative.empty() ? target.string() : relative.generic_string();
    return text == "." ? std::string() : text;
}

// Percent-encodes a path byte by byte and keeps the slashes as separators: "a b/c" becomes
// "a%20b/c", and a two-byte UTF-8 letter becomes two escapes. Characters such as # and ? must be
// encoded, or the browser would end the path there; a percent sign becomes %25.
std::string UrlPath(const std::string& path) {
    std::string out;
    // Taken as unsigned char because isalnum is undefined for negative values, and a negative char
    // would print as more than two hex digits.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

YieldPage::YieldPage(const YieldHeader& header) : m_header(header) {}

// Appends everything up to and including the heading row of the retested table, and leaves that
// table and its section open for Retested. An empty table is still valid, as BeginNotJudged closes
// it whether or not rows came.
void YieldPage::Summary(const results::Summary& s, std::string& text) {
    const YieldHeader& header = m_header;
    const results::Tally& t = s.total;
    const results::Verdicts& v = s.verdicts;
    std::string o = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">\n"
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                    YieldPolicy() +
                    "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>Результаты линии: " +
                    Html(header.database) + "</title>\n<style>" + kYieldStyle +
                    "</style></head>\n<body>\n<header><h1>Результаты линии</h1>"
                    "<table class=\"facts\"><tr><th>База</th><td id=\"database\">" +
                    Html(header.database) + "</td></tr><tr><th>Выборка</th><td id=\"selection\">" +
                    Html(header.selection) + "</td></tr><tr><th>Составлено</th><td>" +
                    Html(header.made) + ", " + Html(header.version) + "</td></tr></table></header>\n";
    o += "<section><h2>Итоги</h2><div class=\"yields\">"
         "<div><div class=\"big\" id=\"first-pass-yield\">" +
         Percent(t.firstPass, t.boards) + "</div>выход с первого раза (" + Int(t.firstPass) +
         " из " + Int(t.boards) + ")</div><div><div class=\"big\" id=\"final-yield\">" +
         Percent(t.finalPass, t.boards) + "</div>выход в итоге (" + Int(t.finalPass) + " из " +
         Int(t.boards) + ")</div><div><div class=\"big\" id=\"retest-rate\">" +
         Percent(t.retested, t.boards) + "</div>повторных испытаний (" + Int(t.retested) +
         " плат)</div><div><div class=\"big\" id=\"boards\">" + Int(t.boards) +
         "</div>плат испытано</div></div>";
    o += "<table class=\"figures\" id=\"verdicts\"><tr><th class=\"name\">исход попытки</th>"
         "<th>попыток</th></tr>";
    // The outcome names become part of the class names as well, so the styles can colour them;
    // Link builds the same classes from an attempt's outcome.
    for (const auto& [name, n] : {std::pair{"PASS", v.pass}, std::pair{"FAIL", v.fail},
                                  std::pair{"ERROR", v.error}, std::pair{"ABORTED", v.aborted}}) {
        o += std::string("<tr data-outcome=\"") + name + "\"><td class=\"name outcome-" + name +
             "\">" + name + "</td><td>" + Int(n) + "</td></tr>";
    }
    o += "<tr data-outcome=\"total\"><td class=\"name\">всего</td><td>" + Int(v.attempts) +
         "</td></tr></table></section>\n";

    o += "<section><h2>Парето отказов</h2><p class=\"hint\">Первая отказавшая проверка каждой "
         "попытки с исходом FAIL (" +
         Int(s.failedAttempts) +
         "): столбцы по числу, линия — накопленная доля.</p>";
    if (s.pareto.empty()) {
        o += "<p id=\"no-failures\">Отказов нет.</p>";
    } else {
        o += ParetoSvg(s);
        o += "<table class=\"figures\" id=\"pareto-table\"><tr><th class=\"name\">проверка</th>"
             "<th>число</th><th>доля</th><th>накопленная доля</th></tr>";
        std::int64_t running = 0;
        // Repeats the running sum of the chart, here with the full names and the exact figures.
        // The chart and the table take the same order and the same denominator, so their shares
        // agree.
        for (const auto& e : s.pareto) {
            running += e.count;
            o += "<tr><td class=\"name\">" + Html(e.check) + "</td><td>" + Int(e.count) +
                 "</td><td>" + Percent(e.count, s.failedAttempts) + "</td><td>" +
                 Percent(running, s.failedAttempts) + "</td></tr>";
        }
        o += "</table>";
    }
    if (s.failedWithoutCheck > 0) {
        o += "<p>Попыток FAIL без записанной отказавшей проверки: " + Int(s.failedWithoutCheck) +
             ".</p>";
    }
    o += "</section>\n<section><h2>Выход с первого раза по часам (UTC)</h2>";
    // The chart is left out without hours, but the table follows in either case.
    o += s.hours.empty() ? std::string("<p>Попыток нет.</p>") : HoursSvg(s);
    o += TallyTable("hours-table", "час (UTC)", s.hours) + "</section>\n";

    o += "<section><h2>Воспроизводимость процесса</h2><p class=\"hint\">Каждая проверка со "
         "значением и границами, по годным и отказавшим попыткам вместе; Cpk — расстояние "
         "от среднего до ближайшей границы в трёх стандартных отклонениях. Красные линии — "
         "границы, пунктир — среднее.</p><table class=\"figures\" id=\"capability\"><tr>"
         "<th class=\"name\">проверка</th><th>ед.</th><th>n</th><th>среднее</th><th>ст. откл.</th>"
         "<th>нижняя</th><th>верхняя</th><th>Cpk</th><th>граница</th><th>распределение</th></tr>";
    for (const results::Capability& c : s.capability) {
        // A missing Cpk is an empty attribute here but a dash in the cell, so whatever reads the
        // attribute need not know the page's dash.
        o += "<tr data-check=\"" + Html(c.name) + "\" data-cpk=\"" + (c.cpk ? Real(*c.cpk) : "") +
             "\"><td class=\"name\">" + Html(c.name) + "</td><td>" + Html(c.unit) + "</td><td>" +
             Int(c.n) + "</td><td>" + Real(c.mean) + "</td><td>" + Maybe(c.sd) + "</td><td>" +
             Maybe(c.low) + "</td><td>" + Maybe(c.high) + "</td><td" +
             (c.cpk && *c.cpk < 1 ? " class=\"low-cpk\"" : "") + ">" + Maybe(c.cpk) +
             "</td><td>" + (c.side == "low" ? "нижняя" : c.side == "high" ? "верхняя" : "–") +
             "</td><td>" + DistributionSvg(c) + "</td></tr>";
    }
    o += "</table></section>\n";
    o += "<section><h2>По стендам</h2>" + TallyTable("stations", "стенд", s.stations) +
         "</section>\n<section><h2>По операторам</h2>" +
         TallyTable("operators", "оператор", s.operators) + "</section>\n";
    o += "<section><h2>Повторно испытанные платы (" + Int(t.retested) +
         ")</h2><p class=\"hint\">Каждая попытка ведёт к своему отчёту о прогоне.</p>"
         "<table class=\"figures\" id=\"retested\"><tr><th class=\"name\">серийный номер</th>"
         "<th class=\"name\">попытки</th></tr>";
    text += o;
}

// A link to the attempt's own report: runs "../runs" and folder "A/2" give
// ../runs/A/2/report.html. Empty parts are left out together with their slash, because a leading
// slash would turn the link into one from the root.
std::string YieldPage::Link(const results::AttemptLine& a) const {
    const std::string folder = a.Folder();
    const std::string path =
        (m_header.runs.empty() ? "" : m_header.runs + "/") + (folder.empty() ? "" : folder + "/") +
        "report.html";
    // The path is encoded as a URL first and then escaped as an attribute; the other way round the
    // ampersands and semicolons of the HTML escapes would be percent-encoded and the link would
    // break.
    return "<a class=\"outcome-" + Html(a.outcome) + "\" data-attempt=\"" + Int(a.attempt) +
           "\" href=\"" + Html(UrlPath(path)) + "\" title=\"" + Html(a.startedAt + ", " + a.station +
                                                                    (a.reason.empty() ? "" : ", " + a.reason)) +
           "\">#" + Int(a.attempt) + " " + Html(a.outcome) + "</a>";
}

// Writes one attempt, and starts a board's row when the serial differs from that of the call
// before. The attempts of a board must therefore come one after another: the serials A, A, B make
// two rows, but A, B, A make three.
void YieldPage::Retested(const results::AttemptLine& a, std::string& text) {
    // m_open is tested as well as the serial, so the first attempt starts a row whatever m_serial
    // holds at that time.
    if (!m_open || a.serial != m_serial) {
        // A row is closed by the start of the next one, since a call cannot know whether more
        // attempts of its board follow; the last row is left to BeginNotJudged.
        text += std::string(m_open ? "</td></tr>" : "") + "<tr data-serial=\"" + Html(a.serial) +
                "\"><td class=\"name\">" + Html(a.serial) + "</td><td class=\"name attempts\">";
        m_open = true;
        m_serial = a.serial;
    }
    text += Link(a);
}

// Closes the last board's row, if Retested wrote one, then the table and section Summary opened.
// It is needed even when no board lacks a judgement, because End relies on the table opened here.
void YieldPage::BeginNotJudged(std::string& text) {
    text += std::string(m_open ? "</td></tr>" : "") +
        "</table></section>\n<section><h2>Платы без суждения</h2><p class=\"hint\">Последняя "
        "попытка платы — ERROR или ABORTED.</p><table class=\"figures\" id=\"not-judged\"><tr>"
        "<th class=\"name\">серийный номер</th><th class=\"name\">попытка</th>"
        "<th class=\"name\">причина</th></tr>";
    m_open = false;
}

// A board has one line here, so the row is written whole and nothing stays open between calls,
// unlike in Retested.
void YieldPage::NotJudged(const results::AttemptLine& a, std::string& text) {
    ++m_notJudged;
    text += "<tr data-serial=\"" + Html(a.serial) + "\"><td class=\"name\">" + Html(a.serial) +
            "</td><td class=\"name attempts\">" + Link(a) + "</td><td class=\"name\">" +
            Html(a.reason) + "</td></tr>";
}

// Closes the table that BeginNotJudged opened and the page. It does not look at m_open, so it must
// not follow Retested directly.
void YieldPage::End(std::string& text) {
    text += "</table></section>\n</body></html>\n";
}

} // namespace report
