// Captures in other tools' formats, checked against tools nobody here wrote.
#include "board/Board.h"
#include "exporter/Export.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr) {
    testsupport::Child child(argv, "/", {}, true);
    const int status = child.Wait(std::chrono::seconds(300));
    if (output != nullptr)
        *output = child.Output();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Vcd(const std::string& capture, double rate) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    EXPECT_TRUE(exporter::WriteVcd(reinterpret_cast<const std::uint8_t*>(capture.data()),
                                   static_cast<std::uint32_t>(capture.size()), rate, f));
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

std::string PrinterLike(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    std::uint8_t sensors = 0xD0;
    for (std::size_t i = 0; i < n; ++i) {
        if (gen() % 200 == 0)
            sensors ^= static_cast<std::uint8_t>(0x10 << (gen() % 4));
        s.push_back(static_cast<char>(sensors | ((i / 3) & 1) | ((i / 500) & 2) |
                                      (gen() % 50 == 0 ? 0x0C : 0)));
    }
    return s;
}

bool HaveTool(const char* path) {
    return ::access(path, X_OK) == 0;
}

// sigrok-cli's binary output begins with a line about the sample rate.
std::string WithoutMeta(std::string bytes) {
    while (bytes.rfind("META ", 0) == 0) {
        bytes.erase(0, bytes.find('\n') + 1);
    }
    return bytes;
}

} // namespace

TEST(Vcd, GoldenFileForAFewSamples) {
    const std::string capture("\x50\x51\x51\xD3\x50", 5);
    const std::vector<std::string> expected = {
        "$version printer-bench-cli " PRINTER_BENCH_VERSION " $end",
        "$comment 5 samples at 10000 samples a second $end",
        "$timescale 100 us $end",
        "$scope module printer $end",
        "$var wire 1 ! step $end",
        "$var wire 1 \" dir $end",
        "$var wire 1 # bit2 $end",
        "$var wire 1 $ bit3 $end",
        "$var wire 1 % paper $end",
        "$var wire 1 & feed $end",
        "$var wire 1 ' carriage $end",
        "$var wire 1 ( sensor_power $end",
        "$upscope $end",
        "$enddefinitions $end",
        "#0",
        "$dumpvars",
        "0!",
        "0\"",
        "0#",
        "0$",
        "1%",
        "0&",
        "1'",
        "0(",
        "$end",
        "#1",
        "1!",
        "#3",
        "1\"",
        "1(",
        "#4",
        "0!",
        "0\"",
        "0(",
        "#5",
    };
    EXPECT_EQ(Lines(Vcd(capture, 10000)), expected);
}

struct ScaleCase {
    double rate;
    const char* text;
    bool exact;
    std::uint64_t sample;
    std::uint64_t time;
};

TEST(Vcd, TimescaleFollowsTheSampleRate) {
    const ScaleCase cases[] = {
        {1, "1 s", true, 7, 7},
        {10, "100 ms", true, 7, 7},
        {1000, "1 ms", true, 7, 7},
        {10000, "100 us", true, 7, 7},
        {1e6, "1 us", true, 7, 7},
        {1e9, "1 ns", true, 7, 7},
        {1e11, "10 ps", true, 7, 7},
        {board::kLinePace, "1 ns", false, 3, 286458},
        {board::kLinePace, "1 ns", false, 16777215, 1601991015625ull},
        {3, "1 ns", false, 1, 333333333},
        {2.5e8, "1 ps", false, 3, 12000},
    };
    for (const auto& c : cases) {
        exporter::Timescale s;
        ASSERT_TRUE(exporter::TimescaleFor(c.rate, &s)) << c.rate;
        EXPECT_EQ(s.text, c.text) << c.rate;
        EXPECT_EQ(s.exact, c.exact) << c.rate;
        EXPECT_EQ(s.TimeOf(c.sample), c.time) << c.rate;
    }
    exporter::Timescale s;
    EXPECT_FALSE(exporter::TimescaleFor(0, &s));
    EXPECT_FALSE(exporter::TimescaleFor(-5, &s));
    EXPECT_FALSE(exporter::TimescaleFor(1e12, &s));
}

TEST(Vcd, EmptyCaptureHasHeaderOnly) {
    const auto lines = Lines(Vcd("", 10000));
    EXPECT_EQ(lines.back(), "$enddefinitions $end");
}

TEST(Vcd, GtkWavesConverterAcceptsIt) {
    if (!HaveTool("/usr/bin/vcd2fst"))
        GTEST_SKIP() << "vcd2fst (gtkwave) is not installed; scripts/setup.sh installs it";
    TempDir dir;
    WriteAll(dir.File("c.vcd"), Vcd(PrinterLike(200000, 1), board::kLinePace));
    std::string out;
    EXPECT_EQ(RunTool({"/usr/bin/vcd2fst", dir.File("c.vcd"), dir.File("c.fst")}, &out), 0) << out;
    EXPECT_GT(ReadAll(dir.File("c.fst")).size(), 100u);
}

TEST(Vcd, SigrokReadsItBackByteForByte) {
    if (!HaveTool("/usr/bin/sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    const std::string capture = PrinterLike(100000, 2);
    WriteAll(dir.File("c.bin"), capture);
    ASSERT_EQ(RunTool({PRINTER_BENCH_CLI, "export-vcd", dir.File("c.bin"), "--sample-rate", "10000",
                       "-o", dir.File("c.vcd")}),
              0);
    std::string out;
    ASSERT_EQ(RunTool({"/usr/bin/sigrok-cli", "-I", "vcd", "-i", dir.File("c.vcd"), "-O", "binary",
                       "-o", dir.File("back.bin")},
                      &out),
              0)
        << out;
    EXPECT_TRUE(WithoutMeta(ReadAll(dir.File("back.bin"))) == capture);
}

TEST(SigrokSession, ArchiveHoldsVersionMetadataAndTheSamples) {
    TempDir dir;
    const std::string capture = PrinterLike(5000, 3);
    WriteAll(dir.File("8.dat"), capture);
    ASSERT_EQ(RunTool({PRINTER_BENCH_CLI, "export-sr", dir.File("8.dat")}), 0);
    int err = 0;
    zip_t* z = zip_open(dir.File("8.sr").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    auto entry = [&](const char* name) {
        zip_stat_t st;
        if (zip_stat(z, name, 0, &st) != 0)
            return std::string("<missing>");
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen(z, name, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        return data;
    };
    EXPECT_EQ(entry("version"), "2");
    const std::string meta = entry("metadata");
    for (const char* line :
         {"capturefile=logic-1", "total probes=8", "samplerate=10473 Hz", "unitsize=1",
          "probe1=step", "probe2=dir", "probe3=bit2", "probe4=bit3", "probe5=paper", "probe6=feed",
          "probe7=carriage", "probe8=sensor_power"}) {
        EXPECT_NE(meta.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(entry("logic-1-1") == capture);
    zip_close(z);
    EXPECT_EQ(exporter::SigrokRate(10000), "10 kHz");
    EXPECT_EQ(exporter::SigrokRate(2000000), "2 MHz");
    EXPECT_EQ(exporter::SigrokRate(1000000000), "1 GHz");
}

TEST(SigrokSession, SigrokReadsItAndNamesEveryLineByItsOwnBit) {
    if (!HaveTool("/usr/bin/sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    // Every line changes on its own now and then, so a mislabelled bit shows.
    std::mt19937 gen(4);
    std::string capture;
    std::uint8_t x = 0;
    for (int i = 0; i < 20000; ++i) {
        if (gen() % 7 == 0)
            x ^= static_cast<std::uint8_t>(1u << (gen() % 8));
        capture.push_back(static_cast<char>(x));
    }
    WriteAll(dir.File("c.bin"), capture);
    ASSERT_EQ(RunTool({PRINTER_BENCH_CLI, "export-sr", dir.File("c.bin"), "--sample-rate", "10000",
                       "-o", dir.File("c.sr")}),
              0);
    std::string out;
    ASSERT_EQ(RunTool({"/usr/bin/sigrok-cli", "-i", dir.File("c.sr"), "-O", "binary", "-o",
                       dir.File("back.bin")},
                      &out),
              0)
        << out;
    EXPECT_TRUE(WithoutMeta(ReadAll(dir.File("back.bin"))) == capture);

    ASSERT_EQ(RunTool({"/usr/bin/sigrok-cli", "-i", dir.File("c.sr"), "-O", "vcd", "-o",
                       dir.File("their.vcd")},
                      &out),
              0)
        << out;
    // Rebuild the samples from sigrok's VCD by the names of its wires.
    const std::map<std::string, int> bitOf = {{"step", 0},     {"dir", 1},         {"bit2", 2},
                                              {"bit3", 3},     {"paper", 4},       {"feed", 5},
                                              {"carriage", 6}, {"sensor_power", 7}};
    std::map<std::string, int> idBit;
    std::istringstream in(ReadAll(dir.File("their.vcd")));
    std::string token, rebuilt;
    std::uint8_t state = 0;
    long long time = -1;
    auto advance = [&](long long to) {
        for (long long t = std::max(0LL, time); t < to && rebuilt.size() < capture.size(); ++t)
            rebuilt.push_back(static_cast<char>(state));
    };
    while (in >> token) {
        if (token == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            ASSERT_EQ(bitOf.count(name), 1u) << name;
            idBit[id] = bitOf.at(name);
        } else if (token[0] == '#') {
            const long long t = std::stoll(token.substr(1)); // one unit (100 us) a sample at 10 kHz
            if (time >= 0)
                advance(t);
            time = t;
        } else if ((token[0] == '0' || token[0] == '1') && idBit.count(token.substr(1))) {
            const int b = idBit.at(token.substr(1));
            state =
                static_cast<std::uint8_t>(token[0] == '1' ? state | (1 << b) : state & ~(1 << b));
        }
    }
    advance(static_cast<long long>(capture.size()));
    EXPECT_EQ(idBit.size(), 8u);
    EXPECT_TRUE(rebuilt == capture);
}

TEST(ExportCommands, OptionsAndFailures) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), "\x01\x02\x03");
    const std::string cli = PRINTER_BENCH_CLI;
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"export-vcd", "--help"}, 0},
        {{"export-sr", "--help"}, 0},
        {{"export-vcd", dir.File("c.bin")}, 0},
        {{"export-vcd", dir.File("c.bin"), "-o", dir.File("o.vcd"), "--sample-rate", "1e6"}, 0},
        {{"export-vcd"}, 2},
        {{"export-vcd", dir.File("c.bin"), "--sample-rate", "0"}, 2},
        {{"export-vcd", dir.File("c.bin"), "--sample-rate", "fast"}, 2},
        {{"export-vcd", dir.File("c.bin"), "--frobnicate"}, 2},
        {{"export-vcd", dir.File("missing.bin")}, 1},
        {{"export-vcd", dir.File("c.bin"), "-o", "/nonexistent/x.vcd"}, 1},
        {{"export-sr", dir.File("c.bin"), "-o", dir.File("o.sr")}, 0},
        {{"export-sr", dir.File("c.bin"), "--sample-rate", "0.1"}, 2},
        {{"export-sr", dir.File("missing.bin")}, 1},
        {{"export-sr", dir.File("c.bin"), "-o", "/nonexistent/x.sr"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunTool(argv, &out), c.exit)
            << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n"
            << out;
    }
    EXPECT_NE(ReadAll(dir.File("o.vcd")).find("$timescale 1 us $end"), std::string::npos);
}
