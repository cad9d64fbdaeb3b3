/*
 * Writes a run's report as one self-contained HTML page in a single pass over the samples. The
 * PageWriter constructor writes the head and opens a JSON array of blocks; Feed hands samples to
 * the columns and then to the scan, which calls Add for each block; Finish closes the array and
 * writes everything that needs the totals, with the script last. All text gathers in m_text and
 * goes out in pieces of about kPiece bytes. A failed write is remembered in m_failed and told only
 * by Finish, which must come once, after the last Feed.
 */
#include "report/Page.h"

#include "report/Assets.h"
#include "report/Svg.h"
#include "report/Text.h"

#include "analyzer/Columns.h"
#include "board/Board.h"
#include "text/Utf8.h"

#include <cstdio>

namespace report {

namespace {

constexpr std::size_t kPiece = 1 << 20;

// The page's own script between its tags, as the policy names it by its hash.
std::string Script() {
    // The newline belongs to the hashed text: a browser hashes exactly what stands between the
    // tags, so Policy and Finish both take the script from here. A character added at one place
    // alone would stop it from running.
    return std::string("\n") + kPageScript;
}

// Nothing leaves the page: no request for any address, only what it holds; and no script runs
// but the page's own, named by its SHA-256 (no inline script of a name or a profile could run).
std::string Policy() {
    // Whatever has no directive of its own falls under default-src and is blocked. The JSON blocks
    // need no hash, since a browser does not run a script element of type application/json.
    return "default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-" +
           Sha256Base64(Script()) + "'; img-src data:";
}

// The sensor lines, from the board's table, for the page's script: each with its mask and the
// mark its change sets on a block; and the printer's initial state, the lines it fixes and their
// bits in it.
std::string LinesData() {
    std::string data = "\"lines\":[";
    for (const board::Line& line : board::kSensors) {
        // The text ends in '[' only before the first line, which is how the comma is left out
        // there. The result has no outer braces, because Finish places it inside the meta object.
        data += std::string(data.back() == '[' ? "" : ",") + "{\"name\":\"" +
                text::JsonEscaped(line.name) + "\",\"mask\":" + Number(unsigned{line.mask}) +
                ",\"mark\":" + Number(unsigned{analyzer::MarkOf(line)}) + "}";
    }
    return data + "],\"initial\":{\"lines\":" + Number(unsigned{board::kInitialLines}) +
           ",\"state\":" + Number(unsigned{board::kInitialState}) + "}";
}

std::string Seconds(std::uint64_t samples, double rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(samples) / rate);
    return text;
}

std::string Pace(double rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", rate);
    return text;
}

// "1:02:03" for a run's length; "0:00:05" below a minute. Down to the second: a run of
// 3599.6 s has not reached its hour.
std::string Clock(std::uint64_t samples, double rate) {
    return analyzer::ClockText(static_cast<double>(samples) / rate, analyzer::ToSecond::Down);
}

// valueHtml goes in as markup, so the caller must pass free text through Html first, as Finish
// does with the capture's name.
std::string Row(const char* name, const std::string& valueHtml, const char* id) {
    return std::string("<tr><th>") + name + "</th><td id=\"" + id + "\">" + valueHtml +
           "</td></tr>";
}

std::string VerdictHtml(const ShownVerdict& v) {
    const char* look = v.word == ShownVerdict::Word::Pass   ? "pass"
                       : v.word == ShownVerdict::Word::Fail ? "fail"
                                                       : "not-judged";
    const char* word = v.word == ShownVerdict::Word::Pass   ? "PASS"
                       : v.word == ShownVerdict::Word::Fail ? "FAIL"
                                                       : "NOT JUDGED";
    std::string out = "<div id=\"verdict\" class=\"verdict " + std::string(look) + "\">" + word +
                      "</div><p id=\"verdict-line\">" + Html(v.line) +
                      "</p><p class=\"profile\">Профиль: <span id=\"profile\">" +
                      Html(v.profile) + "</span></p>";
    if (!v.failures.empty()) {
        out += "<ol id=\"failures\">";
        for (const Failure& f : v.failures) {
            out += "<li";
            if (f.sample) {
                // The test is for a sample being present, not for its value, so a failure at
                // sample 0 still gets the attribute.
                out += " data-sample=\"" + Number(*f.sample) + "\"";
            }
            out += ">" + Html(f.text) + "</li>";
        }
        out += "</ol>";
    }
    return out;
}

} // namespace

PageWriter::PageWriter(std::FILE* out, const Header& header, double rate,
                       std::optional<std::uint64_t> length, analyzer::BlockSink* also)
    : m_out(out), m_header(header), m_rate(rate), m_also(also), m_scan(*this, &m_columns),
      m_columns(kColumns, length) {
    // The room beyond kPiece lets the block entry that crosses the threshold fit without moving
    // the buffer.
    m_text.reserve(kPiece + 4096);
    Put("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // A policy in a meta element binds only what comes after it, so it has to precede the style
    // and the scripts. It uses single quotes alone and so fits the double-quoted attribute.
    Put(Policy());
    Put("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Отчёт о прогоне: ");
    Put(Html(header.name));
    Put("</title>\n<style>\n");
    Put(kPageStyle);
    // The blocks first, as they come: three numbers a block (the samples since the block
    // before, the net steps, the sample with the changed lines' marks above its eight bits).
    Put("</style></head>\n<body>\n<script type=\"application/json\" id=\"blocks\">[");
}

void PageWriter::Feed(std::span<const std::uint8_t> samples) {
    // The columns take the samples first: a block's and a step's column is then already there.
    m_columns.Feed(samples);
    // The scan calls back from here: Add for the blocks, and Steps of m_columns for the motor's
    // steps.
    m_scan.Feed(samples);
}

void PageWriter::Add(const analyzer::Block& b) {
    m_columns.MarkBlock(b.index);
    if (m_blocks++ != 0) {
        m_text += ',';
    }
    // Blocks must come in order, as this unsigned difference would wrap for an earlier index.
    // After a block at 1000, one at 1250 is written as 250.
    AppendNumber(m_text, b.index - m_lastIndex);
    m_text += ',';
    AppendNumber(m_text, b.stepDifference);
    m_text += ',';
    // The sample is the value's low byte: sample 65 with marks 2 gives 2 * 256 + 65 = 577.
    AppendNumber(m_text, b.sample | (b.marks << 8));
    m_lastIndex = b.index;
    if (m_also != nullptr) {
        m_also->Add(b);
    }
    // The numbers are appended without Put, so the size has to be checked here too.
    if (m_text.size() >= kPiece) {
        WriteKept();
    }
}

// A null verdict leaves out both the verdict's part and the failure marks on the overview. False
// means that some write since the constructor failed; m_out is flushed but not closed.
bool PageWriter::Finish(const std::vector<Field>& summary, const ShownVerdict* verdict) {
    const std::uint64_t samples = m_columns.Samples();
    Put("]</script>\n<header><h1>Отчёт о прогоне</h1>");
    if (verdict != nullptr) {
        Put(VerdictHtml(*verdict));
    }
    Put("<table class=\"facts\">");
    Put(Row("Запись", Html(m_header.name), "capture"));
    // Each sample is one byte, so the sample count is also the size in bytes.
    Put(Row("Размер", "<span id=\"bytes\">" + Number(samples) + "</span> байт", "size"));
    Put(Row("Длительность",
            "<span id=\"seconds\">" + Seconds(samples, m_rate) + "</span> с (" +
                Clock(samples, m_rate) + ") при " + Pace(m_rate) + " отсчётах в секунду",
            "length"));
    Put(Row("Блоков", Number(m_blocks), "block-count"));
    Put(Row("Версия", Html(m_header.version), "version"));
    Put(Row("Создан", Html(m_header.made), "made"));
    Put("</table></header>\n<section id=\"overview-part\"><h2>Обзор записи</h2>");
    std::vector<std::uint64_t> failed;
    if (verdict != nullptr) {
        for (const Failure& f : verdict->failures) {
            if (f.sample) {
                failed.push_back(*f.sample);
            }
        }
    }
    Put(OverviewSvg(m_columns, m_rate, failed));
    Put("<p class=\"hint\">Щелчок по обзору или по графику показывает события с этого места.</p>"
        "</section>\n<section id=\"rate-part\"><h2>Скорость шагов двигателя</h2>"
        "<p class=\"legend\"><span class=\"key rate\"></span>средняя за столбец, шагов/с "
        "<span class=\"key fastest\"></span>самый быстрый шаг (по интервалу между шагами) "
        "<span class=\"key position\"></span>позиция, шагов</p>");
    Put(StepRateSvg(m_columns, m_rate));
    Put("</section>\n<section id=\"events\"><h2>События</h2>"
        "<div class=\"controls\"><label>Изменилась линия: <select id=\"filter\">"
        "<option value=\"\">любая</option>");
    // The names go in unescaped, so those in board::kSensors must hold no character with a meaning
    // in HTML.
    for (const board::Line& line : board::kSensors) {
        Put(std::string("<option value=\"") + line.name + "\">" + line.name + "</option>");
    }
    Put("</select></label>"
        "<button id=\"first\">« В начало</button><button id=\"prev\">‹ Назад</button>"
        "<span id=\"shown\"></span><button id=\"next\">Вперёд ›</button>"
        "<button id=\"last\">В конец »</button></div>"
        "<table id=\"table\"><thead><tr>");
    std::vector<const char*> columns = {"index", "seconds", "steps", "position"};
    for (const board::Line& line : board::kSensors) {
        columns.push_back(line.name);
    }
    for (const char* f : {"changed", "initial_state"}) {
        columns.push_back(f);
    }
    for (const char* f : columns) {
        Put(std::string("<th>") + f + "</th>");
    }
    Put("</tr></thead><tbody id=\"rows\"></tbody></table>"
        "<noscript><p>Таблица событий строится сценарием страницы.</p></noscript></section>\n"
        "<section id=\"summary-part\"><h2>Итог</h2><table id=\"summary\">");
    for (const Field& f : summary) {
        Put("<tr><th>" + Html(f.name) + "</th><td id=\"summary-" + Html(f.name) + "\">" +
            Html(f.value) + "</td></tr>");
    }
    Put("</table></section>\n<script type=\"application/json\" id=\"meta\">{\"rate\":");
    // Seventeen significant digits give the script the very same double back, where Pace would
    // show 1234.56 as 1234.6. JSON has no infinity or NaN, so the rate must be finite.
    char rate[40];
    std::snprintf(rate, sizeof rate, "%.17g", m_rate);
    Put(rate);
    Put(",\"samples\":" + Number(samples) + ",\"left\":" + Number(kPlotLeft) +
        ",\"plotWidth\":" + Number(kPlotWidth) + ",\"pictureWidth\":" + Number(kPictureWidth) +
        "," + LinesData() + ",\"first\":[");
    // The starts are listed because columns can differ in width: a known length of 2000 samples
    // over 1476 columns cannot be shared out evenly. An empty capture gives an empty list.
    const auto& cols = m_columns.Columns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        Put((c ? "," : "") + Number(cols[c].first));
    }
    // An inline script runs as soon as it is parsed, so it stands after the elements and the JSON
    // data of the page.
    Put("]}</script>\n<script>");
    Put(Script());
    Put("</script>\n</body></html>\n");
    WriteKept();
    // fwrite may only have filled the stream's buffer; a full disk can first show in this flush.
    if (std::fflush(m_out) != 0) {
        m_failed = true;
    }
    return !m_failed;
}

void PageWriter::Put(std::string_view text) {
    m_text += text;
    if (m_text.size() >= kPiece) {
        WriteKept();
    }
}

void PageWriter::WriteKept() {
    // After a failure the text is still dropped, so memory stays bounded while the run goes on,
    // and a later write that succeeds does not clear the flag.
    if (!m_text.empty() && std::fwrite(m_text.data(), 1, m_text.size(), m_out) != m_text.size()) {
        m_failed = true;
    }
    m_text.clear();
}

} // namespace report
