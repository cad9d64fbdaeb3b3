// The analysis of a capture streamed in pieces, and the report's formats for scripts: the
// pieces never show, the three formats tell the same blocks, and analyze reads any size.
#include "analyzer/Analyzer.h"
#include "simulator/BoardModel.h"

#include "support/ReferenceScan.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <random>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using analyzer::Block;

namespace {

// Keeps the blocks in the order the scan delivers them, so two scans can be compared with one
// vector comparison.
struct Blocks : analyzer::BlockSink {
    std::vector<Block> all;
    void Add(const Block& b) override { all.push_back(b); }
};

// Captures where every path of the scan is taken: a board run (long quiet spans), random bytes
// (a block almost every sample), and sensor changes at gaps around the span size.
std::vector<std::vector<std::uint8_t>> Captures() {
    std::vector<std::vector<std::uint8_t>> captures;
    captures.push_back(simulator::BoardModel(5).Take(400000));
    // The fixed seed makes the bytes the same on each run, so a failing capture can be reproduced.
    std::mt19937 gen(12);
    std::vector<std::uint8_t> random(20000);
    for (auto& b : random)
        b = static_cast<std::uint8_t>(gen());
    captures.push_back(random);
    // The last argument runs 1, 24, 47, 70, 93, 116 for k from 0 to 5. The generator is shared, so
    // these captures also depend on the random bytes drawn above; reordering the two changes both.
    for (int k = 0; k < 6; ++k) {
        captures.push_back(
            testsupport::SensorChangesAtGaps(gen, 2, 20000, 1 + static_cast<unsigned>(k) * 23));
    }
    // The short ends: SlowSummary below opens the first block at the second sample, so one sample
    // gives no block and two equal ones give one.
    captures.push_back({0xD1});
    captures.push_back({0xD1, 0xD1});
    captures.push_back({});
    return captures;
}

} // namespace

// Scans each capture whole, through AnalyzeCapture, and in pieces of three size ranges, and wants
// the same blocks each time. The scanner therefore has to carry its state from one Feed to the
// next.
TEST(Scanner, PiecesSplitAnywhereGiveTheBlocksOfTheWholeCapture) {
    std::mt19937 gen(33);
    for (const auto& v : Captures()) {
        Blocks whole;
        analyzer::Scanner once(whole);
        once.Feed(v);
        // The window's entry point is the same scan.
        Blocks window;
        analyzer::AnalyzeCapture(v, window);
        ASSERT_TRUE(window.all == whole.all);
        // Pieces of one byte, of random sizes around the span size, and of random large sizes.
        for (std::size_t most : {std::size_t{1}, std::size_t{130}, std::size_t{70000}}) {
            Blocks pieces;
            analyzer::Scanner scan(pieces);
            for (std::size_t at = 0; at < v.size();) {
                // The draw is from 1 to most, cut to what is left, so n is never 0 and the loop
                // always advances. With 5 bytes left and a draw of 57, n is 5.
                const std::size_t n = std::min(v.size() - at, 1 + gen() % most);
                scan.Feed(std::span(v).subspan(at, n));
                // An empty piece follows each real one and must change nothing. After the last
                // piece at + n equals the size, which subspan still accepts with a count of 0.
                scan.Feed(std::span(v).subspan(at + n, 0));
                at += n;
            }
            ASSERT_EQ(pieces.all.size(), whole.all.size()) << v.size() << " bytes, " << most;
            ASSERT_TRUE(pieces.all == whole.all) << v.size() << " bytes, pieces up to " << most;
            // The totals live in the scanner and not in the blocks, so they are checked apart from
            // them; a step counted twice at a seam could show here.
            EXPECT_EQ(scan.Samples(), v.size());
            EXPECT_EQ(scan.StepsForward(), once.StepsForward());
            EXPECT_EQ(scan.StepsBackward(), once.StepsBackward());
        }
    }
}

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

// Runs the companion in the folder through the shell (for redirections); its stdout.
std::string Cli(const TempDir& dir, const std::string& args, int* code,
                std::string* err = nullptr) {
    // The arguments stay unquoted so that the shell acts on a redirection inside them, such as "-
    // < c.bin"; the two paths are quoted to survive spaces. Each call overwrites out.txt and
    // err.txt, so the results are read back before returning.
    const std::string cmd =
        "cd '" + dir.Path() + "' && '" PRINTER_BENCH_CLI "' " + args + " > out.txt 2> err.txt";
    *code = testsupport::Shell(cmd, std::chrono::seconds(90)); // gibibytes, under the sanitizers too
    if (err != nullptr)
        *err = ReadAll(dir.File("err.txt"));
    return ReadAll(dir.File("out.txt"));
}

// Built from iterators, so zero bytes, common in a capture, are kept and do not end the string.
std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Keeps empty parts and always returns at least one: "a\nb\n" gives "a", "b" and an empty tail.
// The readers below rely on that tail.
std::vector<std::string> Split(const std::string& s, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t to; (to = s.find(at, from)) != std::string::npos; from = to + 1)
        parts.push_back(s.substr(from, to - from));
    parts.push_back(s.substr(from));
    return parts;
}

// One block as every format gives it, the fields in the order of the CSV header.
using Row = std::vector<std::string>;

// Splits on bare commas with no quoting, so it suits only fields without commas. An empty
// "changed" field stays as an empty string and the columns after it do not shift.
std::vector<Row> FromCsv(const std::string& csv) {
    auto lines = Split(csv, '\n');
    EXPECT_EQ(
        lines.front(),
        "index,seconds,steps,position,paper,feed,carriage,sensor_power,changed,initial_state");
    std::vector<Row> rows;
    // Starts past the header and stops before the empty part that follows the final newline. A
    // header and one row make three parts, and only part 1 is read.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        rows.push_back(Split(lines[i], ','));
    return rows;
}

std::vector<Row> FromJson(const std::string& json) {
    // Group 1 is the key, group 2 the value. The bracketed list is tried first, because the second
    // alternative would stop at the first comma inside it.
    static const std::regex field("\"([a-z_]+)\":(\\[[^\\]]*\\]|[^,}]+)");
    static const char* const names[] = {"index",   "seconds",      "steps",    "position",
                                        "paper",   "feed",         "carriage", "sensor_power",
                                        "changed", "initial_state"};
    std::vector<Row> rows;
    for (const auto& line : Split(json, '\n')) {
        // The final newline leaves an empty last part, which is not a record.
        if (line.empty())
            continue;
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        Row row;
        std::size_t k = 0;
        for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it, ++k) {
            // Checks the keys by place, so a reordered or renamed one fails. From the eleventh on,
            // the key is compared with text holding spaces, which the pattern can never match as a
            // key.
            EXPECT_EQ((*it)[1].str(), k < 10 ? names[k] : "one field too many");
            std::string value = (*it)[2].str();
            // Turns a list into the CSV's spelling: ["paper","feed"] loses its brackets and quotes
            // and becomes paper+feed. An empty list splits into one empty name, which is skipped.
            if (value.front() == '[') {
                std::string joined;
                for (const auto& name : Split(value.substr(1, value.size() - 2), ','))
                    if (!name.empty())
                        joined += (joined.empty() ? "" : "+") + name.substr(1, name.size() - 2);
                value = joined;
            }
            row.push_back(value);
        }
        rows.push_back(row);
    }
    return rows;
}

// The window's lines read back into the fields, seconds and position worked out here.
std::vector<Row> FromText(const std::string& text, double rate) {
    const auto lines = Split(text, '\n');
    std::vector<Row> rows;
    long long position = 0;
    // A block takes nine lines: the rule at i, the index at i + 1, the steps at i + 3 and the
    // sensors at i + 5 to i + 8. Reading i + 9 below stays in range for the last block because
    // Split leaves an empty part after the final newline.
    for (std::size_t i = 0; i + 8 < lines.size();) {
        EXPECT_EQ(lines[i], "--------------------");
        const unsigned long long index = std::stoull(lines[i + 1]);
        const long long steps = std::stoll(lines[i + 3]);
        // The text gives only the steps of each block, so the position is their running sum, signs
        // included.
        position += steps;
        char seconds[64];
        // Six decimals, as the other formats must print it: index 16 at a rate of 1000 gives
        // 0.016000.
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(index) / rate);
        Row row{lines[i + 1], seconds, lines[i + 3], std::to_string(position)};
        const char* whenSet[] = {"5 Бумаги нет (исходное)", "6 Подача закрыта",
                                 "7 Каретка на парковке (исходное)", "8 Питание датчиков включено"};
        const char* names[] = {"paper", "feed", "carriage", "sensor_power"};
        std::string changed;
        for (int k = 0; k < 4; ++k) {
            std::string line = lines[i + 5 + static_cast<std::size_t>(k)];
            // The "*** " prefix marks a changed line. It is cut off before the wording is
            // compared, since the state is read the same way whether or not the line is marked.
            if (line.rfind("*** ", 0) == 0) {
                line = line.substr(4);
                changed += (changed.empty() ? "" : "+") + std::string(names[k]);
            }
            // Only the exact wording reads as 1; anything else reads as 0.
            row.push_back(line == whenSet[k] ? "1" : "0");
        }
        row.push_back(changed);
        const bool initial = lines[i + 9] == ">>Исходное состояние принтера!";
        row.push_back(initial ? "1" : "0");
        rows.push_back(row);
        // The initial state block has a tenth line, so the next block begins one line later.
        i += initial ? 10 : 9;
    }
    return rows;
}

// The summary counted slowly and apart from the scanner, straight from the bytes.
std::map<std::string, unsigned long long> SlowSummary(const std::vector<std::uint8_t>& v) {
    // The counters are listed at zero so that one that never rises is still present when the maps
    // are compared.
    std::map<std::string, unsigned long long> s{
        {"samples", v.size()}, {"blocks", 0},           {"paper_changes", 0},
        {"feed_changes", 0},   {"carriage_changes", 0}, {"sensor_power_changes", 0}};
    long long forward = 0, backward = 0;
    // Starts at 1 because each change is judged against the sample before it; captures of zero or
    // one sample keep all counts at zero.
    for (std::size_t i = 1; i < v.size(); ++i) {
        const unsigned x = v[i], changed = x ^ v[i - 1], power = x & 0x80;
        // Paper and feed changes count only when bit 7 of the current sample is set; the other two
        // always count. So 0x93 to 0x83 marks paper, while 0x03 to 0x23 marks nothing.
        const bool marks[4] = {(changed & 0x10) && power, (changed & 0x20) && power,
                               (changed & 0x40) != 0, (changed & 0x80) != 0};
        const char* names[4] = {"paper", "feed", "carriage", "sensor_power"};
        // The second sample opens a block whether or not anything changed. Several marks on one
        // sample still make a single block.
        bool block = i == 1;
        for (int k = 0; k < 4; ++k) {
            s[std::string(names[k]) + "_changes"] += marks[k];
            block = block || marks[k];
        }
        s["blocks"] += block;
        // A step is counted where bit 0 goes from 0 to 1, and a longer pulse counts once. The
        // first sample is not consulted, so 0xD1, 0xD1 counts one forward step at index 1.
        const bool stepBefore = i > 1 && (v[i - 1] & 1);
        if ((x & 1) && !stepBefore)
            ((x & 2) ? backward : forward)++;
    }
    s["steps_forward"] = static_cast<unsigned long long>(forward);
    s["steps_backward"] = static_cast<unsigned long long>(backward);
    // Where each sensor line ended: its bit in the last sample.
    const char* names[4] = {"paper", "feed", "carriage", "sensor_power"};
    // Bits 4 to 7 in the order of the names: 0x55 ends with paper 1, feed 0, carriage 1, power 0.
    // The empty case is split off because back() needs an element.
    for (int k = 0; k < 4; ++k) {
        s[std::string(names[k]) + "_final"] = v.empty() ? 0 : (v.back() >> (4 + k)) & 1;
    }
    return s;
}

std::vector<std::vector<std::uint8_t>> BoardAndRandomCaptures() {
    std::vector<std::vector<std::uint8_t>> captures;
    for (std::uint64_t seed : {1, 2, 3})
        captures.push_back(simulator::BoardModel(seed).Take(700000));
    std::mt19937 gen(77);
    for (std::size_t n : {2, 3, 70, 40000}) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<std::uint8_t>(gen());
        captures.push_back(v);
    }
    return captures;
}

} // namespace

TEST(AnalyzeCommand, TheWorkedExampleInCsvAndJsonIsItsGoldenFile) {
    TempDir dir;
    // By SlowSummary's rules these eleven samples give blocks at 1, 4, 7, 8 and 10, with two steps
    // forward (at 1 and 3) and one back (at 6).
    WriteAll(dir.File("ex.bin"), "\xD0\xD1\xD0\xD1\x91\x92\x93\x83\x03\x23\xA3");
    const std::string golden = GOLDEN_DIR;
    struct Case {
        const char* args;
        const char* file;
    } cases[] = {
        {"--format csv ex.bin", "worked-example.csv"},
        {"--format json ex.bin", "worked-example.json"},
        {"--format json --summary ex.bin", "worked-example-summary.json"},
    };
    for (const auto& c : cases) {
        int code = 0;
        // The file name is appended directly, so GOLDEN_DIR must end with a slash. The comparison
        // is of whole outputs, final newline included.
        EXPECT_EQ(Cli(dir, std::string("analyze ") + c.args, &code), ReadAll(golden + c.file))
            << c.args;
        EXPECT_EQ(code, 0);
    }
}

// The text output serves as the reference, with seconds and position computed by FromText, so the
// CSV and JSON figures are checked against arithmetic done outside the program.
TEST(AnalyzeCommand, TextCsvAndJsonTellTheSameBlocks) {
    TempDir dir;
    for (const auto& v : BoardAndRandomCaptures()) {
        WriteAll(dir.File("c.bin"), Bytes(v));
        int code = 0;
        for (const std::string rate : {"", "--sample-rate 1000 "}) {
            // Must match the rate the program uses when none is given, about 10472.73 samples a
            // second, or the seconds column would differ.
            const double r = rate.empty() ? 115200.0 / 11 : 1000;
            const auto text = FromText(Cli(dir, "analyze " + rate + "c.bin", &code), r);
            const auto csv = FromCsv(Cli(dir, "analyze --format csv " + rate + "c.bin", &code));
            const auto json = FromJson(Cli(dir, "analyze --format json " + rate + "c.bin", &code));
            EXPECT_EQ(code, 0);
            Blocks blocks;
            analyzer::AnalyzeCapture(v, blocks);
            // The counts are settled first, since the loop below indexes all three lists by the
            // same i.
            ASSERT_EQ(text.size(), blocks.all.size());
            ASSERT_EQ(csv.size(), text.size());
            ASSERT_EQ(json.size(), text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                ASSERT_EQ(csv[i], text[i]) << v.size() << " bytes, block " << i;
                ASSERT_EQ(json[i], text[i]) << v.size() << " bytes, block " << i;
            }
        }
    }
}

TEST(AnalyzeCommand, SummaryAgreesWithASlowCount) {
    TempDir dir;
    auto captures = BoardAndRandomCaptures();
    captures.push_back({0x55});
    captures.push_back({});
    for (const auto& v : captures) {
        WriteAll(dir.File("c.bin"), Bytes(v));
        int code = 0;
        const std::string text = Cli(dir, "analyze --summary c.bin", &code);
        EXPECT_EQ(code, 0);
        std::map<std::string, unsigned long long> got;
        for (const auto& line : Split(text, '\n')) {
            // seconds and net_steps are left out because SlowSummary has no such keys and the map
            // comparison fails on an extra one. A net count can also be negative, which an
            // unsigned value cannot hold.
            const auto colon = line.find(": ");
            if (colon != std::string::npos && line.substr(0, colon) != "seconds" &&
                line.substr(0, colon) != "net_steps")
                got[line.substr(0, colon)] = std::stoull(line.substr(colon + 2));
        }
        const auto slow = SlowSummary(v);
        EXPECT_EQ(got, slow) << v.size() << " bytes";
        // Converted to signed before subtracting, so 2 forward and 5 back give -3 and do not wrap
        // around.
        const long long net = static_cast<long long>(slow.at("steps_forward")) -
                              static_cast<long long>(slow.at("steps_backward"));
        // The closing newline keeps a net of 1 from matching a printed 12.
        EXPECT_NE(text.find("net_steps: " + std::to_string(net) + "\n"), std::string::npos);
        // The JSON record holds the same numbers.
        const std::string json = Cli(dir, "analyze --summary --format json c.bin", &code);
        for (const auto& [name, value] : slow)
            EXPECT_NE(json.find("\"" + name + "\":" + std::to_string(value)), std::string::npos)
                << json;
    }
}

TEST(AnalyzeCommand, StandardInputGivesWhatTheFileGives) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), Bytes(simulator::BoardModel(8).Take(3000000)));
    for (const std::string format : {"text", "csv", "json"}) {
        int code = 0;
        const std::string file = Cli(dir, "analyze --format " + format + " c.bin", &code);
        ASSERT_EQ(code, 0);
        // Guards the comparisons below, which two equally empty outputs would also pass.
        EXPECT_GT(file.size(), 10000u);
        EXPECT_TRUE(Cli(dir, "analyze --format " + format + " - < c.bin", &code) == file);
        // A pipe cannot be seeked and may hand over its data in short reads, unlike the redirected
        // file above. Cli always puts the program first, so this pipeline goes to Shell directly;
        // its status is that of the last command, the analyzer.
        const std::string cat = "cat c.bin | '" PRINTER_BENCH_CLI "' analyze --format " + format;
        EXPECT_EQ(testsupport::Shell("cd '" + dir.Path() + "' && " + cat + " - > pipe.txt"), 0);
        EXPECT_TRUE(ReadAll(dir.File("pipe.txt")) == file) << format;
    }
}

TEST(AnalyzeCommand, TheWindowBoundTakesWhatALoadTakes) {
    TempDir dir;
    // Leaves 3000 samples beyond the bound, so the option has something to cut off.
    auto v = simulator::BoardModel(4).Take(board::kLoadMax + 3000);
    // Sensor power falls at the last sample a load takes, and rises just beyond it.
    v[board::kLoadMax - 1] = 0x00;
    v[board::kLoadMax] = 0x80;
    WriteAll(dir.File("big.bin"), Bytes(v));
    // Ends each line with a newline, so the text can be compared byte for byte with the program's
    // output.
    struct Window : analyzer::LineSink {
        std::string text;
        void Line(std::string_view l) override {
            text += l;
            text += '\n';
        }
    } window;
    analyzer::AnalyzeCapture(std::span(v).first(board::kLoadMax), window);
    int code = 0;
    std::string err;
    const std::string bounded = Cli(dir, "analyze --window-bound big.bin", &code, &err);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(bounded == window.text);
    // The notice goes to the error stream, which leaves the standard output equal to the window's
    // lines.
    EXPECT_NE(err.find("only the first 16777215"), std::string::npos) << err;
    // Indexes count from 0, so the last of 16777215 samples is 16777214, where the power falls.
    EXPECT_NE(bounded.find("\n16777214\n"), std::string::npos);
    EXPECT_TRUE(Cli(dir, "analyze --window-bound - < big.bin", &code) == window.text);
    // Without it the whole capture counts.
    const std::string whole = Cli(dir, "analyze big.bin", &code, &err);
    EXPECT_NE(whole.find("\n16777215\n"), std::string::npos);
    // The extra samples may only add blocks at the end: the bounded output must be an exact prefix
    // of the whole one.
    EXPECT_EQ(whole.compare(0, bounded.size(), bounded), 0);
    EXPECT_EQ(err, "");
}

TEST(AnalyzeSlow, ACaptureBeyondFourGibibytesStreamsInLittleMemory) {
    TempDir dir;
    // Index 4294967306, just past what 32 bits hold; a truncated index would come out as 10.
    const std::uint64_t at = (1ull << 32) + 10;
    {
        const int fd = ::open(dir.File("huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file fills it with bytes that read as zero, without writing them out; file
        // systems with sparse files store almost nothing.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(at + 54)), 0);
        // Power rises at the first byte, a forward step begins at the third, and power falls at
        // the fourth. With the opening block at 1 that makes three rows, and the step is counted
        // in the last.
        const unsigned char tail[] = {0x80, 0x80, 0x81, 0x00};
        ASSERT_EQ(::pwrite(fd, tail, sizeof tail, static_cast<off_t>(at)), 4);
        ::close(fd);
    }
    int code = 0;
    const std::string json = Cli(dir, "analyze --format json huge.bin", &code);
    EXPECT_EQ(code, 0);
    const auto rows = FromJson(json);
    ASSERT_EQ(rows.size(), 3u) << json;
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[1][0], std::to_string(at));
    EXPECT_EQ(rows[1][8], "sensor_power");
    EXPECT_EQ(rows[2][0], std::to_string(at + 3));
    EXPECT_EQ(rows[2][2], "1");
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // Linux reports this in KiB, so the limit is 64 MiB. For children it is the largest single
    // process already waited for, including those of tests run earlier in this same process.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at most";
}

TEST(AnalyzeCommand, BadOptionsAndUnreadableCaptures) {
    TempDir dir;
    // A readable capture, so the rows that use it fail for their options alone.
    WriteAll(dir.File("c.bin"), "\x10\x20");
    struct Case {
        const char* args;
        int exit;
        const char* says;
    } cases[] = {
        {"--format xml c.bin", 2, "--format takes text, csv or json"},
        {"--sample-rate 0 c.bin", 2, "--sample-rate"},
        {"c.bin c.bin", 2, "takes one capture file"},
        {"missing.bin", 1, "cannot read missing.bin"},
        {". ", 1, "Is a directory"},
        {"--help", 0, ""},
    };
    // The exit status tells the causes apart: 2 for a command line that is wrong, 1 for a capture
    // that cannot be read.
    for (const auto& c : cases) {
        int code = 0;
        std::string err;
        Cli(dir, std::string("analyze ") + c.args, &code, &err);
        EXPECT_EQ(code, c.exit) << c.args << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    }
    int code = 0;
    const std::string help = Cli(dir, "analyze --help", &code);
    for (const char* s : {"EXIT STATUS", "EXAMPLES", "--summary", "--window-bound", "--format"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
}
