// Captures in other tools' formats, checked against tools nobody here wrote.
#include "board/Board.h"
#include "exporter/Export.h"
#include "exporter/Zip.h"

#include "support/TestSupport.h"
#include "support/Xserver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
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

// The exit status of a run, keeping what it said for the failure message.
int ExitOf(const testsupport::Ran& ran, std::string* said) {
    *said = ran.out + ran.err;
    return ran.exit;
}

// Renders a capture as VCD text in memory, so that tests can compare the writer's output without a
// file. The samples are only viewed as unsigned bytes, not copied.
std::string Vcd(const std::string& capture, double rate) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    // EXPECT and not ASSERT, since a failing ASSERT returns nothing from its function and this one
    // must return a string.
    EXPECT_TRUE(exporter::WriteVcd(
        std::span(reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size()), rate, f));
    // The close has to come before buf and size are read: open_memstream brings both up to date
    // only on a flush or a close. The buffer then belongs to the caller, hence the free after the
    // copy.
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// A newline at the very end makes no empty last element: "a\nb\n" gives two lines. So back() is
// the last line with text, which the test of the empty capture depends on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// Makes n samples that look like a printer at work. The same seed gives the same bytes on every
// platform, because mt19937's sequence is fixed by the standard and its numbers are reduced with %
// instead of a library distribution.
std::string PrinterLike(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    std::uint8_t sensors = 0xD0;
    for (std::size_t i = 0; i < n; ++i) {
        // About once in 200 samples one of bits 4 to 7 flips and then stays so, which leaves long
        // steady stretches on those lines.
        if (gen() % 200 == 0)
            sensors ^= static_cast<std::uint8_t>(0x10 << (gen() % 4));
        // Bit 0 changes every 3 samples. Bit 1 changes every 1000: i / 500 is 0 or 1 up to sample
        // 999, then 2 or 3 up to 1999, and only the 2 is kept. Bits 2 and 3 rise together in about
        // one sample of 50.
        s.push_back(static_cast<char>(sensors | ((i / 3) & 1) | ((i / 500) & 2) |
                                      (gen() % 50 == 0 ? 0x0C : 0)));
    }
    return s;
}

// The path is tested as it stands, with no search of PATH, so callers pass an absolute one. Tests
// that need an absent tool skip themselves and do not fail.
bool HaveTool(const char* path) {
    return ::access(path, X_OK) == 0;
}

// sigrok-cli's binary output begins with a line about the sample rate.
std::string WithoutMeta(std::string bytes) {
    // Only a prefix at position 0 counts, so the same letters further on among the samples stay.
    // Bytes with no such line come back unchanged.
    while (bytes.rfind("META ", 0) == 0) {
        bytes.erase(0, bytes.find('\n') + 1);
    }
    return bytes;
}

} // namespace

TEST(Vcd, GoldenFileForAFewSamples) {
    // 0x50 sets paper and carriage. 0x51 raises step at #1, and the second 0x51 changes nothing,
    // so there is no #2. 0xD3 raises dir and sensor_power at #3, and 0x50 drops those two and step
    // at #4. The closing #5 gives the last sample its length. At 10000 samples a second a sample
    // lasts 100 us, so times equal sample numbers.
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

// The progress is told at every 2^20th sample and at the end, fed whole or in pieces of any size,
// and the file is the same with it as without; a sample's change is written at its own time
// whether the samples around it change or not.
TEST(Vcd, ProgressAtEveryMebisampleAndTheSameFileWithIt) {
    // Five samples past two whole steps of 2^20, so that the report at the end is a separate one
    // from the second.
    std::string capture = testsupport::RandomBytes(2 * (1 << 20) + 5, 9);
    // Long steady runs too, which the writer passes over eight samples at a time.
    for (std::size_t i = 1000; i + 300 < capture.size(); i += 4099) {
        // Each run is 1 + i % 283 samples long, from 1 to 283, and the 300 in the loop's condition
        // keeps it inside the capture. The step of 4099 is 3 more than a multiple of 8, so the
        // runs start at every offset within a group of eight.
        std::fill(capture.begin() + static_cast<std::ptrdiff_t>(i),
                  capture.begin() + static_cast<std::ptrdiff_t>(i + 1 + i % 283), capture[i]);
    }
    const auto samples =
        std::span(reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size());
    const std::string plain = Vcd(capture, 10000);
    // The plain file sample by sample: a time for every sample that differs from the one before.
    std::size_t times = 0;
    // Counted from the bytes alone, so the expected number does not come from the writer under
    // test.
    for (std::size_t i = 1; i < capture.size(); ++i)
        times += capture[i] != capture[i - 1];
    // Only time lines begin with '#'. A change on the wire whose id is '#' reads 0# or 1#, so it
    // is not counted.
    std::size_t timeLines = 0;
    for (const auto& line : Lines(plain))
        timeLines += line.size() > 1 && line[0] == '#';
    EXPECT_EQ(timeLines, times + 2); // #0 and the end's
    // The whole capture at once, pieces that end exactly where progress is due, and 77777, which
    // does not divide 2^20, so that the reports fall inside a piece.
    for (const std::size_t piece : {samples.size(), std::size_t{1} << 20, std::size_t{77777}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::vector<double> told;
        char* buf = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&buf, &size);
        std::size_t at = 0;
        // Hands out the next piece as a view into capture. The last one may be shorter, and after
        // it the source gives empty spans. The position lives in at, so each round needs its own.
        const exporter::SampleSource source = [&]() {
            const auto n = std::min(piece, samples.size() - at);
            const auto part = samples.subspan(at, n);
            at += n;
            return part;
        };
        exporter::Timescale scale;
        ASSERT_TRUE(exporter::TimescaleFor(10000, &scale));
        EXPECT_TRUE(exporter::WriteVcd(source, samples.size(), 10000, scale, f,
                                       [&](double fraction) { told.push_back(fraction); }));
        // As in Vcd, buf and size are good only once the stream is closed.
        std::fclose(f);
        EXPECT_EQ(std::string(buf, size), plain);
        std::free(buf);
        const double n = static_cast<double>(samples.size());
        // The doubles are compared exactly, so each fraction must be the count of samples divided
        // by the total: 1048576 / 2097157, then 2097152 / 2097157, then 1. An extra, missing or
        // repeated report fails too.
        EXPECT_EQ(told, (std::vector<double>{(1 << 20) / n, (2 << 20) / n, 1.0}));
    }
}

// With no samples there are no first values and no closing time: the definitions end the file.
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
    EXPECT_EQ(
        ExitOf(testsupport::RunTool({"/usr/bin/vcd2fst", dir.File("c.vcd"), dir.File("c.fst")}),
               &out),
        0)
        << out;
    // An exit status of 0 alone would also pass for a converter that wrote next to nothing.
    EXPECT_GT(ReadAll(dir.File("c.fst")).size(), 100u);
}

TEST(Vcd, SigrokReadsItBackByteForByte) {
    if (!HaveTool("/usr/bin/sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    const std::string capture = PrinterLike(100000, 2);
    WriteAll(dir.File("c.bin"), capture);
    // Goes through the command line program, so its options and file handling are covered as well
    // as the writer. At 10000 samples a second one time unit is one sample, so sigrok gives back
    // as many samples as went in.
    ASSERT_EQ(testsupport::RunTool({PRINTER_BENCH_CLI, "export-vcd", dir.File("c.bin"),
                                    "--sample-rate", "10000", "-o", dir.File("c.vcd")})
                  .exit,
              0);
    std::string out;
    ASSERT_EQ(
        ExitOf(testsupport::RunTool({"/usr/bin/sigrok-cli", "-I", "vcd", "-i", dir.File("c.vcd"),
                                     "-O", "binary", "-o", dir.File("back.bin")}),
               &out),
        0)
        << out;
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both captures of 100000 bytes
    // when they differ.
    EXPECT_TRUE(WithoutMeta(ReadAll(dir.File("back.bin"))) == capture);
}

TEST(SigrokSession, ArchiveHoldsVersionMetadataAndTheSamples) {
    TempDir dir;
    const std::string capture = PrinterLike(5000, 3);
    WriteAll(dir.File("8.dat"), capture);
    // Without -o the result goes beside the input with its extension replaced, 8.dat to 8.sr, and
    // without --sample-rate the metadata below says 10473 Hz.
    ASSERT_EQ(testsupport::RunTool({PRINTER_BENCH_CLI, "export-sr", dir.File("8.dat")}).exit, 0);
    int err = 0;
    zip_t* z = zip_open(dir.File("8.sr").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    // Reads a whole entry by name. An absent one gives a marker text, so the comparison fails with
    // something readable and no null handle is read from.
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
        // The newline is part of the search, so a longer value does not pass for the expected one:
        // "total probes=80" would not match "total probes=8".
        EXPECT_NE(meta.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    // The 5000 samples fit in the first chunk, so this one entry must equal the capture.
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
        // About one sample in seven flips a single bit picked at random. Since no two lines move
        // together, two swapped names cannot give the same samples.
        if (gen() % 7 == 0)
            x ^= static_cast<std::uint8_t>(1u << (gen() % 8));
        capture.push_back(static_cast<char>(x));
    }
    WriteAll(dir.File("c.bin"), capture);
    ASSERT_EQ(testsupport::RunTool({PRINTER_BENCH_CLI, "export-sr", dir.File("c.bin"),
                                    "--sample-rate", "10000", "-o", dir.File("c.sr")})
                  .exit,
              0);
    std::string out;
    ASSERT_EQ(ExitOf(testsupport::RunTool({"/usr/bin/sigrok-cli", "-i", dir.File("c.sr"), "-O",
                                           "binary", "-o", dir.File("back.bin")}),
                     &out),
              0)
        << out;
    // Proves the bytes but not the names: binary output says nothing of which probe is which. The
    // VCD read below covers that.
    EXPECT_TRUE(WithoutMeta(ReadAll(dir.File("back.bin"))) == capture);

    ASSERT_EQ(ExitOf(testsupport::RunTool({"/usr/bin/sigrok-cli", "-i", dir.File("c.sr"), "-O",
                                           "vcd", "-o", dir.File("their.vcd")}),
                     &out),
              0)
        << out;
    // Rebuild the samples from sigrok's VCD by the names of its wires.
    const std::map<std::string, int> bitOf = {{"step", 0},     {"dir", 1},         {"bit2", 2},
                                              {"bit3", 3},     {"paper", 4},       {"feed", 5},
                                              {"carriage", 6}, {"sensor_power", 7}};
    // Sigrok chooses its own ids for the wires, so they are learned from its $var lines and tied
    // to our bits through the names.
    std::map<std::string, int> idBit;
    std::istringstream in(ReadAll(dir.File("their.vcd")));
    std::string token, rebuilt;
    std::uint8_t state = 0;
    long long time = -1;
    // Appends the current state once for each time from the last one seen up to, but not
    // including, to. From #0 to #3 that is three copies. It stops at the capture's length, so a
    // later closing time adds nothing.
    auto advance = [&](long long to) {
        for (long long t = std::max(0LL, time); t < to && rebuilt.size() < capture.size(); ++t)
            rebuilt.push_back(static_cast<char>(state));
    };
    // The file is read word by word, not line by line. Words that fit no branch, such as $dumpvars
    // and $end, are passed over, and a word starting with 0 or 1 counts only if the rest is a
    // declared id.
    while (in >> token) {
        if (token == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            ASSERT_EQ(bitOf.count(name), 1u) << name;
            idBit[id] = bitOf.at(name);
        } else if (token[0] == '#') {
            const long long t = std::stoll(token.substr(1)); // one unit (100 us) a sample at 10 kHz
            // The time gone by is filled in before the changes that follow this mark are read,
            // since until then the old state held. At the first mark there is nothing to fill.
            if (time >= 0)
                advance(t);
            time = t;
        } else if ((token[0] == '0' || token[0] == '1') && idBit.count(token.substr(1))) {
            const int b = idBit.at(token.substr(1));
            state =
                static_cast<std::uint8_t>(token[0] == '1' ? state | (1 << b) : state & ~(1 << b));
        }
    }
    // Changes may stop before the capture does, so the last state is carried on to its end.
    advance(static_cast<long long>(capture.size()));
    EXPECT_EQ(idBit.size(), 8u);
    EXPECT_TRUE(rebuilt == capture);
}

// Past 65,535 entries the archive's end takes its zip64 form; libzip, as sigrok uses it, reads
// every entry back and finds the archive consistent.
TEST(ZipStream, MoreEntriesThanTheNarrowEndHoldsAreReadBack) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    exporter::ZipStream zip(f);
    // A 16-bit count ends at 65535, so 70000 entries are well beyond it.
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        // The low byte of the number, so neighbouring entries differ: entry 65534 holds 254, 65535
        // holds 255 and 69999 holds 111.
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(zip.Begin("e" + std::to_string(i)) && zip.Write({&byte, 1}) && zip.End())
            << zip.Error();
    }
    ASSERT_TRUE(zip.Finish()) << zip.Error();
    // The archive is complete in buf only after Finish and this close, in that order.
    std::fclose(f);
    zip_error_t e;
    zip_error_init(&e);
    // The 0 leaves the buffer with this test: libzip reads from it but does not free it. So buf
    // must live until zip_close and is freed last.
    zip_source_t* src = zip_source_buffer_create(buf, size, 0, &e);
    ASSERT_NE(src, nullptr);
    // Once the open succeeds the archive owns src, and zip_close releases it. ZIP_CHECKCONS makes
    // the open itself fail if the directory and the entries disagree.
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e);
    ASSERT_NE(z, nullptr) << zip_error_strerror(&e);
    EXPECT_EQ(zip_get_num_entries(z, 0), count);
    // The first and the last entry, and the two at the edge of the 16-bit range.
    for (const int i : {0, 65534, 65535, 69999}) {
        zip_file_t* entry = zip_fopen(z, ("e" + std::to_string(i)).c_str(), 0);
        ASSERT_NE(entry, nullptr) << i;
        std::uint8_t byte = 0;
        EXPECT_EQ(zip_fread(entry, &byte, 1), 1);
        EXPECT_EQ(byte, static_cast<std::uint8_t>(i));
        zip_fclose(entry);
    }
    zip_close(z);
    zip_error_fini(&e);
    std::free(buf);
}

TEST(ExportCommands, OptionsAndFailures) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), "\x01\x02\x03");
    const std::string cli = PRINTER_BENCH_CLI;
    // Exit codes as the table has them: 0 for work done or help shown, 1 where a file cannot be
    // read or written, 2 where the arguments are refused. At the default rate a sample lasts about
    // 95 us, so 1ms is too coarse a unit, and 5ns is no power of ten as VCD wants. The session
    // refuses a rate of 0.1, while VCD takes rates below 1.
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
        {{"export-vcd", dir.File("c.bin"), "--timescale", "1ns", "-o", dir.File("n.vcd")}, 0},
        {{"export-vcd", dir.File("c.bin"), "--timescale", "5ns"}, 2},
        {{"export-vcd", dir.File("c.bin"), "--timescale", "1ms"}, 2},
        {{"export-vcd", dir.File("c.bin"), "--sample-rate", "1", "--timescale", "1fs"}, 0},
        {{"export-vcd", dir.File("c.bin"), "--sample-rate", "0.00000000000000000000001"}, 2},
        {{"export-vcd", dir.File("c.bin"), "-o", dir.File("g.vcd"), "--gtkw", dir.File("g.gtkw")},
         0},
        {{"export-vcd", dir.File("c.bin"), "--gtkw", "/nonexistent/x.gtkw"}, 1},
        {{"export-sr", dir.File("c.bin"), "-o", dir.File("o.sr")}, 0},
        {{"export-sr", dir.File("c.bin"), "--sample-rate", "0.1"}, 2},
        {{"export-sr", dir.File("missing.bin")}, 1},
        {{"export-sr", dir.File("c.bin"), "-o", "/nonexistent/x.sr"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(ExitOf(testsupport::RunTool(argv), &out), c.exit)
            << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n"
            << out;
    }
    // At 1e6 samples a second a sample is exactly 1 us. This and the next two checks read files
    // that cases in the table left behind, so those cases must stay.
    EXPECT_NE(ReadAll(dir.File("o.vcd")).find("$timescale 1 us $end"), std::string::npos);
    EXPECT_NE(ReadAll(dir.File("n.vcd")).find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(ReadAll(dir.File("g.gtkw")).find("[dumpfile] \"" + dir.File("g.vcd") + "\"\n"),
              std::string::npos);
}

namespace {

// The commands of the user guide's section on other tools, as the tests below run them: in a
// folder holding the sample capture as run.dat, with printer-bench-cli on the PATH.
const char* const kGuideCommands[] = {
    "printer-bench-cli export-sr run.dat -o run.sr",
    "sigrok-cli -i run.sr --show",
    "printer-bench-cli export-vcd run.dat -o run.vcd --gtkw run.gtkw",
    "gtkwave run.vcd run.gtkw",
    "sigrok-cli -I vcd -i run.vcd --show",
    "sigrok-cli -I vcd -i run.vcd -O binary -o run.bin",
    "printer-bench-cli export-vcd run.dat --sample-rate 10000 -o run-10k.vcd",
    "sigrok-cli -I vcd -i run-10k.vcd -O binary | tail -n +2 | cmp - run.dat",
};

std::string SampleCapture() {
    return ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
}

// Runs a guide command; its exit code, -1 when it did not end within the limit.
int Guide(const TempDir& dir, const std::string& command, std::string* output = nullptr,
          std::chrono::seconds limit = std::chrono::seconds(60),
          const std::map<std::string, std::string>& env = {}) {
    std::string cli = PRINTER_BENCH_CLI;
    // Cuts the path back to its folder, so PRINTER_BENCH_CLI has to contain a slash.
    cli.erase(cli.rfind('/'));
    std::map<std::string, std::string> all = env;
    // The build's own folder comes first, so an installed printer-bench-cli is not run in its
    // place. Set after the copy of env, this replaces a PATH given there.
    all["PATH"] = cli + ":" + std::getenv("PATH");
    // A shell is needed for the pipes and redirections. The status of a pipe is that of its last
    // command, so in "... | cmp - run.dat" it is cmp that decides.
    testsupport::Child child({"/bin/sh", "-c", command}, dir.Path(), all, true);
    const int status = child.Wait(limit);
    if (output != nullptr)
        *output = child.Output();
    // -1 is not a wait status and must be sorted out before the macros see it. A command ended by
    // a signal gives -2, so neither can be taken for an exit code.
    return status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

bool SigrokHere() {
    return HaveTool("/usr/bin/sigrok-cli");
}

} // namespace

TEST(OtherTools, TheGuideGivesTheCommandsThatTheseTestsRun) {
    const std::string guide = ReadAll(PRINTER_BENCH_SOURCE "/docs/USER_GUIDE.md");
    const auto at = guide.find("## Opening captures in PulseView, sigrok-cli and GTKWave");
    ASSERT_NE(at, std::string::npos);
    // If no further heading follows, find gives npos and the length is so large that substr takes
    // the rest of the guide.
    const std::string section = guide.substr(at, guide.find("\n## ", at + 1) - at);
    for (const char* command : kGuideCommands) {
        // The indent and the newline tie the match to a whole line of a code block, so a command
        // with more options after it does not count.
        EXPECT_NE(section.find("    " + std::string(command) + "\n"), std::string::npos) << command;
    }
}

TEST(OtherTools, SigrokReadsTheDefaultVcdAtFewerThanTenSamplesEach) {
    if (!SigrokHere())
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    const std::string capture = SampleCapture();
    ASSERT_EQ(capture.size(), 60000u);
    WriteAll(dir.File("run.dat"), capture);
    std::string out;
    // Command 2 writes run.vcd, which commands 5 and 4 then read, so it has to run first.
    ASSERT_EQ(Guide(dir, kGuideCommands[2], &out), 0) << out;
    // The old 1 ns default made this 5.7 billion samples; a minute is far more than it needs.
    ASSERT_EQ(Guide(dir, kGuideCommands[5], &out), 0) << out;
    ASSERT_EQ(Guide(dir, kGuideCommands[4], &out), 0) << out;
    // 100000 samples a second means a time unit of 10 us. A sample of about 95.5 us then spans
    // some 9.5 of them, which is where the limit of ten times the size below comes from.
    EXPECT_NE(out.find("Samplerate: 100000"), std::string::npos) << out;
    const std::string back = WithoutMeta(ReadAll(dir.File("run.bin")));
    EXPECT_GE(back.size(), capture.size());
    EXPECT_LE(back.size(), 10 * capture.size());
    // Each of our samples is sigrok's sample at its time.
    exporter::Timescale scale;
    // Must be the rate the command uses when none is given, or the times worked out here would
    // drift from those in the file.
    ASSERT_TRUE(exporter::TimescaleFor(board::kLinePace, &scale));
    for (std::size_t i = 0; i < capture.size(); ++i) {
        // Checked before the index is used, as a short read would otherwise be read past its end.
        ASSERT_LT(scale.TimeOf(i), back.size());
        ASSERT_EQ(back[scale.TimeOf(i)], capture[i]) << i;
    }
}

TEST(OtherTools, SigrokReadsThe10kHzExportAndTheSessionBackToTheVeryBytes) {
    if (!SigrokHere())
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    WriteAll(dir.File("run.dat"), SampleCapture());
    std::string out;
    // The order matters: 6 writes run-10k.vcd for 7 to compare with run.dat, and 0 writes run.sr
    // for 1 to show.
    for (const int i : {6, 7, 0, 1}) {
        ASSERT_EQ(Guide(dir, kGuideCommands[i], &out), 0) << kGuideCommands[i] << "\n" << out;
    }
    // out still holds what the last command, the --show of the session, printed.
    EXPECT_NE(out.find("- sensor_power: logic"), std::string::npos) << out;
}

TEST(OtherTools, GtkwavesConverterAcceptsEveryExport) {
    if (!HaveTool("/usr/bin/vcd2fst"))
        GTEST_SKIP() << "vcd2fst (gtkwave) is not installed; scripts/setup.sh installs it";
    TempDir dir;
    WriteAll(dir.File("run.dat"), SampleCapture());
    // Rates and units at the edges: at 1fs the 5.7 seconds of the sample run to about 5.7e15
    // units, far past 32 bits; at 0.001 a sample lasts 1000 seconds; at 3 or 7e10 a sample is no
    // whole number of units.
    const char* const exports[] = {
        "",
        "--sample-rate 10000",
        "--timescale 1ns",
        "--timescale 1fs",
        "--sample-rate 3",
        "--sample-rate 0.001",
        "--sample-rate 1e11",
        "--sample-rate 7e10 --timescale 1ps",
    };
    for (const char* options : exports) {
        std::string out;
        // ASSERT, because x.vcd is reused in each round and a failed export could leave the
        // previous one to be converted.
        ASSERT_EQ(Guide(dir,
                        std::string("printer-bench-cli export-vcd run.dat -o x.vcd ") + options,
                        &out),
                  0)
            << options << "\n"
            << out;
        EXPECT_EQ(Guide(dir, "vcd2fst x.vcd x.fst", &out), 0) << options << "\n" << out;
        EXPECT_GT(ReadAll(dir.File("x.fst")).size(), 100u) << options;
    }
}

TEST(OtherTools, GtkwaveOpensTheVcdWithTheEightLinesInTheWindowsOrder) {
    if (!HaveTool("/usr/bin/gtkwave") || !HaveTool("/usr/bin/Xvfb"))
        GTEST_SKIP() << "gtkwave or Xvfb is not installed; scripts/setup.sh installs them";
    // GTKWave needs a display even when a script drives it. The server has to outlive the commands
    // that get its name in DISPLAY.
    testsupport::Xserver x;
    ASSERT_TRUE(x.Up());
    TempDir dir;
    WriteAll(dir.File("run.dat"), SampleCapture());
    std::string out;
    ASSERT_EQ(Guide(dir, kGuideCommands[2], &out), 0) << out;
    // GTKWave says what it shows, from the save file it read, and leaves.
    WriteAll(dir.File("probe.tcl"),
             "puts \"SHOWN: [gtkwave::getDisplayedSignals]\"\n"
             "puts \"FROM: [gtkwave::getWindowStartTime] ZOOM: [gtkwave::getZoomFactor]\"\n"
             "gtkwave::/File/Quit\n");
    // HOME is the temporary folder, so that the settings of whoever runs the test do not change
    // what GTKWave shows.
    ASSERT_EQ(Guide(dir, std::string(kGuideCommands[3]) + " --script=probe.tcl", &out,
                    std::chrono::seconds(120), {{"DISPLAY", x.Name()}, {"HOME", dir.Path()}}),
              0)
        << out;
    // From bit 7 down to bit 0, the reverse of the order in which the VCD declares them.
    // "printer." is the module's scope.
    EXPECT_NE(out.find("SHOWN: printer.sensor_power printer.carriage printer.feed printer.paper "
                       "printer.bit3 printer.bit2 printer.dir printer.step"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("FROM: 0 "), std::string::npos) << out;
}

TEST(OtherTools, GtkwaveOpensEveryExportOnAScreenfulOfSamples) {
    if (!HaveTool("/usr/bin/gtkwave") || !HaveTool("/usr/bin/Xvfb"))
        GTEST_SKIP() << "gtkwave or Xvfb is not installed; scripts/setup.sh installs them";
    testsupport::Xserver x;
    ASSERT_TRUE(x.Up());
    TempDir dir;
    const std::string capture = SampleCapture();
    WriteAll(dir.File("run.dat"), capture);
    // GTKWave's own answer: the times its pane shows, and the last time of the dump, which is
    // the capture's end.
    WriteAll(dir.File("view.tcl"),
             "puts \"VIEW: [gtkwave::getWindowStartTime] [gtkwave::getWindowEndTime] "
             "[gtkwave::getMaxTime]\"\n"
             "gtkwave::/File/Quit\n");
    for (const char* options : {"", "--timescale 1ns", "--sample-rate 10000", "--timescale 1fs",
                                "--sample-rate 1e11", "--sample-rate 0.001"}) {
        std::string out;
        ASSERT_EQ(
            Guide(dir,
                  std::string("printer-bench-cli export-vcd run.dat -o x.vcd --gtkw x.gtkw ") +
                      options,
                  &out),
            0)
            << options << "\n"
            << out;
        ASSERT_EQ(Guide(dir, "gtkwave x.vcd x.gtkw --script=view.tcl", &out,
                        std::chrono::seconds(120), {{"DISPLAY", x.Name()}, {"HOME", dir.Path()}}),
                  0)
            << options << "\n"
            << out;
        const auto at = out.find("VIEW: ");
        ASSERT_NE(at, std::string::npos) << options << "\n" << out;
        long long start = -1;
        long long end = -1;
        long long last = -1;
        // All three numbers must be read. The -1 they start from would fail the checks below as
        // well.
        ASSERT_EQ(std::sscanf(out.c_str() + at, "VIEW: %lld %lld %lld", &start, &end, &last), 3)
            << out;
        EXPECT_EQ(start, 0) << options;
        ASSERT_GT(last, 0) << options;
        // Turns the width of the pane from time units into samples, so one range serves for every
        // timescale: if last is 60000 and the pane shows 0 to 500, that is 500 samples. Doubles,
        // because a pane showing the whole capture at 1fs would make 5.7e15 times 60000, more than
        // 64 bits hold.
        const double across = static_cast<double>(end - start) *
                              static_cast<double>(capture.size()) / static_cast<double>(last);
        EXPECT_GE(across, 100) << options << ": " << out;
        EXPECT_LE(across, 1000) << options << ": " << out;
    }
}

TEST(OtherTools, SigrokReadsBackTwentyMebibytesWholeFromEveryExport) {
    if (!SigrokHere())
        GTEST_SKIP() << "sigrok-cli is not installed; scripts/setup.sh installs it";
    TempDir dir;
    // 20971520 bytes, exactly five chunks of 4194304, which the last checks count on.
    const std::string capture = PrinterLike(20u << 20, 20);
    WriteAll(dir.File("run.dat"), capture);
    std::string sum;
    // Read from standard input, so cksum prints no file name and its line can be compared as it is
    // with those from the pipes below.
    ASSERT_EQ(Guide(dir, "cksum < run.dat", &sum), 0);
    ASSERT_NE(sum.find(" " + std::to_string(capture.size())), std::string::npos) << sum;
    // Both formats, each from a named file and through standard input. The VCD reads drop sigrok's
    // first line with tail before the sum is taken.
    const char* const reads[] = {
        "printer-bench-cli export-sr run.dat -o run.sr && sigrok-cli -i run.sr -O binary | cksum",
        "printer-bench-cli export-sr - -o - < run.dat > pipe.sr && "
        "sigrok-cli -i pipe.sr -O binary | cksum",
        "printer-bench-cli export-vcd run.dat --sample-rate 10000 -o run.vcd && "
        "sigrok-cli -I vcd -i run.vcd -O binary | tail -n +2 | cksum",
        "cat run.dat | printer-bench-cli export-vcd - --sample-rate 10000 > pipe.vcd && "
        "sigrok-cli -I vcd -i pipe.vcd -O binary | tail -n +2 | cksum",
    };
    for (const char* read : reads) {
        std::string out;
        ASSERT_EQ(Guide(dir, read, &out, std::chrono::seconds(120)), 0) << read << "\n" << out;
        // The pipe reports only cksum's status, so a sigrok-cli that broke off would show here, as
        // a different sum or size.
        EXPECT_EQ(out, sum) << read;
    }
    // The session holds its samples in chunks of 4 MiB, as sigrok's own sessions do: five.
    int err = 0;
    // run.sr is left from the first of the reads above.
    zip_t* z = zip_open(dir.File("run.sr").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    ASSERT_NE(z, nullptr) << err;
    for (const char* name : {"logic-1-1", "logic-1-5"}) {
        EXPECT_GE(zip_name_locate(z, name, 0), 0) << name;
    }
    // Exactly five chunks: a full last one must not be followed by an empty sixth. A name that is
    // not found gives -1.
    EXPECT_LT(zip_name_locate(z, "logic-1-6", 0), 0);
    zip_close(z);
}
