// The companion never destroys a capture and never reports a failed run as a success: its own
// input refused as an output, outputs written whole or not at all (a full disk, a full device,
// a closed standard output), times and image sizes refused up front, a capture that shrinks
// while it is read.
#include "files/CaptureReader.h"

#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn in the shrinking-capture test so the command inherits this process's
// environment. POSIX leaves the declaration to the program.
extern char** environ;

using testsupport::RandomBytes;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

using testsupport::Ran;

// Where the command's standard output goes.
struct Stdout {
    using Kind = testsupport::RunOptions::Stdout;
    // Short names for the run options' values, so a table row can say Stdout::kFile without
    // spelling out the enclosing types.
    static constexpr Kind kFile = Kind::kFile;
    static constexpr Kind kDevFull = Kind::kDevFull;
    static constexpr Kind kClosed = Kind::kClosed;
    static constexpr Kind kAppendTo = Kind::kAppendTo;
    Kind kind = kFile;
    std::string path; // the file (kFile, kAppendTo)
};

// Runs printer-bench-cli with standard output as asked; standard error is kept in the result
// and in the file, for the failure messages.
Ran RunCli(const std::vector<std::string>& args, const Stdout& out, const std::string& errFile) {
    // argv[0] is the tool's own path, and the arguments follow in the order given, because several
    // cases depend on where -o stands relative to the capture.
    std::vector<std::string> argv{PRINTER_BENCH_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    Ran r = testsupport::RunTool(argv, {.stdoutTo = out.kind, .stdoutPath = out.path});
    // errFile has to lie outside a folder whose names are compared afterwards, or this file would
    // count as something the command left behind.
    WriteAll(errFile, r.err);
    return r;
}

// Every name in a folder, hidden ones (a temporary file left behind) included.
std::set<std::string> Names(const std::string& dir) {
    // A sorted set makes the comparison independent of the order in which the directory is listed.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The files a user has before each run: a capture, the same capture under a name ending in
// .sr, a symbolic and a hard link to the capture, and an earlier export.
struct Folder {
    TempDir dir;
    // Standard output and error go to a second folder, so that writing them cannot change the
    // listing of dir.
    TempDir logs;
    // The size matters to the tests: at one time unit a sample, an export of these 100000 bytes
    // ends at timestamp 100000.
    std::string capture = RandomBytes(100000, 1);
    // Name to contents for the files in dir, taken at the end of the constructor. Reading follows
    // links, so "link" and "hard" map to the capture's bytes, and damage to the capture shows
    // under three names.
    std::map<std::string, std::string> before;
    Folder() {
        WriteAll(dir.File("cap"), capture);
        WriteAll(dir.File("run.sr"), capture);
        WriteAll(dir.File("old.vcd"), "earlier contents\n");
        WriteAll(dir.File("bad.toml"), "[run]\nmax_step_rat = 100\n");
        // The target is relative, so it resolves inside the folder that holds the link.
        std::filesystem::create_symlink("cap", dir.File("link"));
        // A hard link shares the capture's inode but not its path. Comparing or resolving names
        // cannot tell that the two are one file; only the file's identity can.
        std::filesystem::create_hard_link(dir.File("cap"), dir.File("hard"));
        for (const auto& n : Names(dir.Path()))
            before[n] = ReadAll(dir.File(n));
    }
    // Replaces {d} in an argument by the folder.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        // The arguments arrive by value, so the table row keeps its placeholders. Just the first
        // {d} of a string is replaced: "{d}/cap" becomes the folder's path followed by "/cap".
        for (auto& a : args) {
            const auto at = a.find("{d}");
            if (at != std::string::npos)
                a.replace(at, 3, dir.Path());
        }
        return args;
    }
};

// One run that has to fail. In the table, exit 2 marks a request turned down for what it asks
// (input as output, a size, a rate, a profile, a missing option), and exit 1 marks reading or
// writing that failed.
struct Fault {
    const char* what;
    std::vector<std::string> args;
    // With kAppendTo the test points standard output at the capture itself; with the other kinds
    // it passes a log file's path.
    Stdout::Kind out;
    int exit;
    // A fragment that standard error must contain, not the whole text. It may hold {d}, which is
    // filled in the same way as in the arguments.
    const char* message;
};

} // namespace

// Runs the command once per row and then compares the folder with the snapshot taken before the
// run, so a correct message alone is not enough: the exit code, the message and the files must all
// agree.
TEST(CompanionFaults, EachFaultEndsClearlyAndLeavesEveryFileAsItWas) {
    // The image-size rows and the long decimal rate name old.vcd as their output, so a command
    // that opened or emptied its target before checking the request would fail the comparison of
    // contents. That rate is spelled as "0.", 299 zeros and a 1, which is 1e-300 in plain
    // decimals; the row after it shows that the exponent form is itself refused.
    const Fault faults[] = {
        {"its own input as -o",
         {"export-vcd", "-o", "{d}/cap", "{d}/cap"},
         Stdout::kFile,
         2,
         "export-vcd: {d}/cap is the capture being read; name another output"},
        {"its input through a symbolic link",
         {"export-vcd", "-o", "{d}/link", "{d}/cap"},
         Stdout::kFile,
         2,
         "{d}/link is the capture being read"},
        {"its input under another name",
         {"export-vcd", "-o", "{d}/hard", "{d}/cap"},
         Stdout::kFile,
         2,
         "{d}/hard is the capture being read"},
        {"export-sr's default name is its input",
         {"export-sr", "{d}/run.sr"},
         Stdout::kFile,
         2,
         "export-sr: {d}/run.sr is the capture being read"},
        {"render over its input",
         {"render", "{d}/cap", "--position", "0", "-o", "{d}/cap"},
         Stdout::kFile,
         2,
         "{d}/cap is the capture being read"},
        {"standard output appends to the input",
         {"export-vcd", "{d}/cap"},
         Stdout::kAppendTo,
         2,
         "standard output is the capture being read"},
        {"analyze appends to its input",
         {"analyze", "{d}/cap"},
         Stdout::kAppendTo,
         2,
         "standard output is the capture being read"},
        {"render to a full device",
         {"render", "{d}/cap", "--position", "0", "-o", "/dev/full"},
         Stdout::kFile,
         1,
         "render: cannot write /dev/full: No space left on device"},
        {"export-vcd to a full device",
         {"export-vcd", "{d}/cap", "-o", "/dev/full"},
         Stdout::kFile,
         1,
         "export-vcd: cannot write /dev/full: No space left on device"},
        {"export-sr to a full device",
         {"export-sr", "{d}/cap", "-o", "/dev/full"},
         Stdout::kFile,
         1,
         "export-sr: cannot write /dev/full: No space left on device"},
        {"export-vcd on a full standard output",
         {"export-vcd", "{d}/cap"},
         Stdout::kDevFull,
         1,
         "cannot write standard output: No space left on device"},
        {"analyze on a full standard output",
         {"analyze", "{d}/cap"},
         Stdout::kDevFull,
         1,
         "cannot write standard output: No space left on device"},
        {"analyze on a closed standard output",
         {"analyze", "{d}/cap"},
         Stdout::kClosed,
         1,
         "cannot write standard output: Bad file descriptor"},
        {"help on a closed standard output",
         {"--help"},
         Stdout::kClosed,
         1,
         "cannot write standard output: Bad file descriptor"},
        {"export-vcd into a missing folder",
         {"export-vcd", "{d}/cap", "-o", "{d}/no/x.vcd"},
         Stdout::kFile,
         1,
         "cannot write {d}/no/x.vcd: No such file or directory"},
        {"export-vcd into a folder",
         {"export-vcd", "{d}/cap", "-o", "{d}"},
         Stdout::kFile,
         1,
         "Is a directory"},
        {"report over its input",
         {"report", "{d}/cap", "-o", "{d}/cap"},
         Stdout::kFile,
         2,
         "report: {d}/cap is the capture being read; name another output"},
        {"report over its input under another name",
         {"report", "{d}/cap", "-o", "{d}/hard"},
         Stdout::kFile,
         2,
         "report: {d}/hard is the capture being read"},
        {"report appends to its input",
         {"report", "{d}/cap", "-o", "-"},
         Stdout::kAppendTo,
         2,
         "report: standard output is the capture being read"},
        {"report of a missing capture",
         {"report", "{d}/none", "-o", "{d}/run.html"},
         Stdout::kFile,
         1,
         "report: cannot read {d}/none: No such file or directory"},
        {"report of a folder",
         {"report", "{d}", "-o", "{d}/run.html"},
         Stdout::kFile,
         1,
         "report: cannot read {d}: "},
        {"report into a missing folder",
         {"report", "{d}/cap", "-o", "{d}/no/run.html"},
         Stdout::kFile,
         1,
         "report: cannot write {d}/no/run.html: No such file or directory"},
        {"report into a folder",
         {"report", "{d}/cap", "-o", "{d}"},
         Stdout::kFile,
         1,
         "Is a directory"},
        {"report to a full device",
         {"report", "{d}/cap", "-o", "/dev/full"},
         Stdout::kFile,
         1,
         "report: cannot write /dev/full: No space left on device"},
        {"report on a full standard output",
         {"report", "{d}/cap", "-o", "-"},
         Stdout::kDevFull,
         1,
         "cannot write standard output: No space left on device"},
        {"report with a profile of a mistyped key",
         {"report", "{d}/cap", "--profile", "{d}/bad.toml", "-o", "{d}/run.html"},
         Stdout::kFile,
         2,
         "report: {d}/bad.toml:2:1: "},
        {"report with a missing profile",
         {"report", "{d}/cap", "--profile", "{d}/none.toml", "-o", "{d}/run.html"},
         Stdout::kFile,
         2,
         "report: {d}/none.toml:1:1: "},
        {"report without -o",
         {"report", "{d}/cap"},
         Stdout::kFile,
         2,
         "report: takes -o OUT.html, the page to write"},
        {"a 30000x30000 image",
         {"render", "{d}/cap", "--position", "0", "--size", "30000x30000", "-o", "{d}/old.vcd"},
         Stdout::kFile,
         2,
         "--size takes at most 16384x16384, not 30000x30000"},
        {"a 99999x99999 image",
         {"render", "{d}/cap", "--position", "0", "--size", "99999x99999", "-o", "{d}/old.vcd"},
         Stdout::kFile,
         2,
         "--size takes at most 16384x16384, not 99999x99999"},
        {"a rate of 1e-300 samples a second",
         {"export-vcd", "{d}/cap", "--sample-rate", "0." + std::string(299, '0') + "1", "-o",
          "{d}/old.vcd"},
         Stdout::kFile,
         2,
         "cannot write this capture exactly enough: at 100 s the last sample's time passes the "
         "64-bit times of VCD"},
        {"a rate written 1e-300",
         {"export-vcd", "{d}/cap", "--sample-rate", "1e-300"},
         Stdout::kFile,
         2,
         "--sample-rate takes samples a second"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        // Built anew for each row, so that damage done by one case cannot hide or cause a failure
        // in the next.
        Folder folder;
        const std::string out = folder.logs.File("stdout");
        // For kAppendTo the shell equivalent is ">> cap": the command is never told the name, and
        // has to recognise its input from the open descriptor.
        const Stdout where{f.out, f.out == Stdout::kAppendTo ? folder.dir.File("cap") : out};
        const Ran r = RunCli(folder.Args(f.args), where, folder.logs.File("stderr"));
        // An exit of -1 stands for death by a signal. It is checked first and ends the test, since
        // the comparisons after it assume a run that ended by itself.
        ASSERT_NE(r.exit, -1) << "ended by a signal";
        EXPECT_EQ(r.exit, f.exit) << r.err;
        // The expected fragment passes through Args as a list of one, so its {d} becomes the same
        // folder the command was given.
        EXPECT_NE(r.err.find(folder.Args({f.message})[0]), std::string::npos) << r.err;
        // Every file as it was, nothing added (no temporary file, no partial output).
        EXPECT_EQ(Names(folder.dir.Path()).size(), folder.before.size());
        // This loop visits just the names that existed before, so it cannot notice an added file;
        // the count above covers that. Together they show the same names with the same contents.
        for (const auto& [name, bytes] : folder.before) {
            // Compared inside EXPECT_TRUE so that a failure prints the file's name and not 100000
            // random bytes.
            EXPECT_TRUE(ReadAll(folder.dir.File(name)) == bytes) << name << " changed";
        }
        // Limited to refusals with standard output in the log. With kAppendTo the output is the
        // capture, already compared above, and a run that ends with 1 may have failed after it
        // began to write.
        if (f.exit == 2 && f.out == Stdout::kFile) {
            EXPECT_EQ(ReadAll(out), "") << "a refused run wrote something";
        }
    }
}

// The counterpart of the fault table: the same folder, but runs that succeed one after another in
// it, so the final listing has to account for every output together.
TEST(CompanionFaults, SuccessfulOutputsReplaceTheirTargetsWholeAndLeaveNothingElse) {
    Folder folder;
    ::chmod(folder.dir.File("old.vcd").c_str(), 0640);
    // A link to the earlier export, again relative. Writing through it tests that the command
    // follows the link to its target and does not put a new file in the link's place.
    std::filesystem::create_symlink("old.vcd", folder.dir.File("to-old"));
    const std::string log = folder.logs.File("stderr");
    const Stdout none{Stdout::kFile, folder.logs.File("stdout")};
    // Over an earlier file through a link: the link stays, the file it names is replaced.
    Ran r =
        RunCli(folder.Args({"export-vcd", "{d}/cap", "--sample-rate", "10000", "-o", "{d}/to-old"}),
               none, log);
    ASSERT_EQ(r.exit, 0) << r.err;
    // is_symlink looks at the entry itself without following it, so a regular file renamed over
    // the link would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.dir.File("to-old")));
    // Read by its own name and not through the link, which shows that the new contents reached the
    // file the link points to.
    const std::string vcd = ReadAll(folder.dir.File("old.vcd"));
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the whole file.
    EXPECT_EQ(vcd.rfind("$version", 0), 0u);
    // At 10000 samples a second a sample lasts 100 us, which is one time unit, so 100000 samples
    // end at #100000. The final timestamp shows that the export ran to its end.
    EXPECT_NE(vcd.find("\n#100000\n"), std::string::npos) << "no final timestamp";
    struct stat st {};
    ::stat(folder.dir.File("old.vcd").c_str(), &st);
    // The mask drops the file-type bits. 0640 was set beforehand because a newly created file
    // commonly gets 0644, so permissions that were not carried over would show.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
    // New files, and the default name of export-sr.
    r = RunCli(folder.Args({"export-sr", "{d}/cap"}), none, log);
    ASSERT_EQ(r.exit, 0) << r.err;
    r = RunCli(folder.Args({"render", "{d}/cap", "--position", "0", "-o", "{d}/c.png"}), none, log);
    ASSERT_EQ(r.exit, 0) << r.err;
    // A PNG file begins with a non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(ReadAll(folder.dir.File("c.png")).substr(1, 3), "PNG");
    r = RunCli(folder.Args({"report", "{d}/cap", "-o", "{d}/run.html"}), none, log);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string page = ReadAll(folder.dir.File("run.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // "</html>" and its newline are 8 characters. Checking the end as well as the start catches a
    // page that was cut off.
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << "the page is not whole";
    // The listing as found after the runs. It must equal the folder's six starting names, the link
    // made above and three new files; cap.sr is the name export-sr chose by appending .sr to its
    // input. A leftover temporary file would make the sets differ.
    auto expected = Names(folder.dir.Path());
    EXPECT_EQ(expected, (std::set<std::string>{"cap", "run.sr", "old.vcd", "link", "hard", "to-old",
                                               "cap.sr", "c.png", "bad.toml", "run.html"}));
    EXPECT_TRUE(ReadAll(folder.dir.File("cap")) == folder.capture);
}

// The times' bounds: at 0.001 samples a second the default unit (100 s) holds millions of
// samples exactly; in nanoseconds the last length that fits gives its exact final time and one
// more is refused.
TEST(CompanionFaults, VcdTimesThatWouldOverflowAreRefusedAtTheirBound) {
    TempDir dir;
    // At 0.001 samples a second one sample lasts 1000 s. In units of 100 s that is 10 a sample, so
    // 9300000 samples end at 93000000. In nanoseconds it is 10^12 a sample: 9223372 samples end at
    // 9223372000000000000, just under the signed 64-bit maximum of 9223372036854775807, while
    // 9223373 samples would end above it.
    struct Case {
        std::uint64_t samples;
        // Null leaves out --timescale, so the command picks its default unit.
        const char* timescale;
        int exit;
        // Looked for in the VCD when the run should succeed, and in standard error when it should
        // be refused.
        const char* shows;
    } cases[] = {
        {9300000, nullptr, 0, "\n#93000000\n"},
        {9000000, "1ns", 0, "\n#9000000000000000000\n"},
        {9223372, "1ns", 0, "\n#9223372000000000000\n"},
        {9223373, "1ns", 2, "at 1 ns the last sample's time passes the 64-bit times of VCD"},
        {9300000, "1ns", 2, "at 1 ns the last sample's time passes the 64-bit times of VCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        WriteAll(dir.File("zeros"), "");
        // Growing the empty file fills it with zero bytes, one for each sample, without building
        // millions of them in memory.
        std::filesystem::resize_file(dir.File("zeros"), c.samples);
        std::vector<std::string> args{"export-vcd", dir.File("zeros"), "--sample-rate", "0.001",
                                      "-o",         dir.File("z.vcd")};
        if (c.timescale != nullptr) {
            args.insert(args.end(), {"--timescale", c.timescale});
        }
        const Ran r = RunCli(args, {Stdout::kFile, dir.File("out")}, dir.File("err"));
        ASSERT_NE(r.exit, -1) << "ended by a signal";
        EXPECT_EQ(r.exit, c.exit) << r.err;
        const std::string text = c.exit == 0 ? ReadAll(dir.File("z.vcd")) : r.err;
        // Only the first 2000 characters are printed on a failure, in case the text is a long
        // export.
        EXPECT_NE(text.find(c.shows), std::string::npos) << text.substr(0, 2000);
        if (c.exit != 0) {
            EXPECT_FALSE(testsupport::Exists(dir.File("z.vcd")));
        }
        // The next case must start without a z.vcd, or its check that a refused run leaves none
        // would find this one's. Removing a name that does not exist is not an error, so refused
        // runs pass through here too.
        std::filesystem::remove(dir.File("z.vcd"));
    }
}

// A disk that fills up while the file is written: a tmpfs of its own with one free page.
TEST(CompanionFaults, AFullDiskLeavesTheTargetAsItWasAndNoTemporaryFile) {
    TempDir dir;
    const std::string disk = dir.File("disk");
    std::filesystem::create_directory(disk);
    // Declared after dir, so it is destroyed first, before the folder that contains its mount
    // point.
    const testsupport::SmallDisk small(disk, 16 << 10);
    // Where the small disk cannot be mounted the test is skipped with the reason, not failed,
    // because that says nothing about the command.
    if (!small.Mounted()) {
        GTEST_SKIP() << small.Why() << "; the /dev/full cases stand in for it";
    }
    // The capture is kept in dir, outside the small disk, so it uses none of the scarce space
    // there.
    const std::string capture = RandomBytes(300000, 2);
    WriteAll(dir.File("cap"), capture);
    struct Case {
        std::vector<std::string> args;
        // The file name within the disk, used for the trace and for the path the error message
        // must give.
        const char* target;
    } cases[] = {
        {{"export-vcd", dir.File("cap"), "-o", disk + "/new.vcd"}, "new.vcd"},
        {{"export-vcd", dir.File("cap"), "-o", disk + "/old.vcd"}, "old.vcd"},
        {{"export-sr", dir.File("cap"), "-o", disk + "/old.sr"}, "old.sr"},
        {{"render", dir.File("cap"), "--position", "0", "-o", disk + "/old.png"}, "old.png"},
    };
    // The first case names a file that does not exist, so nothing may appear; the others name
    // earlier files, which must survive. The three earlier files are written again before each
    // run, so each case meets the same nearly full disk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        for (const char* name : {"old.vcd", "old.sr", "old.png"})
            WriteAll(disk + "/" + name, "earlier\n");
        const Ran r = RunCli(c.args, {Stdout::kFile, dir.File("out")}, dir.File("err"));
        ASSERT_NE(r.exit, -1) << "ended by a signal";
        EXPECT_EQ(r.exit, 1) << r.err;
        // The message must give the path the user typed, not the name of some intermediate file.
        EXPECT_NE(r.err.find("cannot write " + disk + "/" + c.target + ": No space left on device"),
                  std::string::npos)
            << r.err;
        // This exact set excludes both a partial new.vcd and a temporary file under another name.
        EXPECT_EQ(Names(disk), (std::set<std::string>{"old.vcd", "old.sr", "old.png"}));
        for (const char* name : {"old.vcd", "old.sr", "old.png"})
            EXPECT_EQ(ReadAll(disk + "/" + name), "earlier\n") << name;
    }
    EXPECT_TRUE(ReadAll(dir.File("cap")) == capture);
}

// Someone truncates the capture while the command waits on a full pipe: once the pipe drains,
// the command ends with exit 1 and says why, what it wrote stops without claiming the whole
// capture (a VCD's final timestamp), and no signal ends it.
TEST(ShrinkingCapture, EndsWithAMessageAndExitOneNotASignal) {
    // args holds the command first and then its options, with the capture inserted between them.
    // {cap} in message stands for the capture's path. neverShows is text that appears only near
    // the end of a complete output: for analyze it is the last sample's index, 8388608 - 1 =
    // 8388607.
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* starts;
        const char* neverShows;
    } cases[] = {
        // Exact times, one unit a sample: the final timestamp is the sample count.
        {{"export-vcd", "--sample-rate", "10000"},
         "export-vcd: cannot read {cap}: it ended after 1048576 of its 8388608 bytes (it shrank "
         "while being read)",
         "$version",
         "\n#8388608\n"},
        {{"analyze"},
         "analyze: cannot read {cap}: it ended after ",
         "--------------------\n",
         "\n8388607\n"},
        // The page streams its blocks: it stops inside them, never closed as a whole page.
        {{"report", "-o", "-"}, "report: cannot read {cap}: it ended after ", "<!DOCTYPE html>",
         "</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        const std::string cap = dir.File("cap");
        // 8 << 20 is 8388608 bytes, the size quoted in the export-vcd message. It is far more than
        // the command can get through before its output blocks.
        WriteAll(cap, RandomBytes(8u << 20, 3));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // argv below points into these strings, so storage must not change or go out of scope
        // until the command has been spawned.
        std::vector<std::string> storage{PRINTER_BENCH_CLI, c.args[0], cap};
        storage.insert(storage.end(), c.args.begin() + 1, c.args.end());
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back(a.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
        // The child must not keep the reading end, or the pipe would still have a reader after
        // this process closed its own.
        posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, dir.File("err").c_str(), O_WRONLY | O_CREAT, 0644);
        pid_t pid = -1;
        // posix_spawn returns the error number itself, with 0 for success, and does not search
        // PATH for the program.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(pipeFds[1]);
        // The pipe fills, and the command blocks writing to it, long before it has read the
        // first megabyte of the capture: random samples give pages of output each.
        const int capacity = ::fcntl(pipeFds[0], F_GETPIPE_SZ);
        // FIONREAD gives the bytes waiting unread in the pipe. Once they reach the pipe's capacity
        // the command cannot write more, so the truncation below falls at a known point in its
        // work and not at a random moment.
        ASSERT_TRUE(testsupport::WaitFor([&] {
            // Starts at 0, so a failed ioctl counts as a pipe that is not yet full, and the wait
            // goes on.
            int waiting = 0;
            ::ioctl(pipeFds[0], FIONREAD, &waiting);
            return waiting >= capacity;
        })) << "the pipe never filled";
        // 1000 bytes is well below what export-vcd has already read. Its next read, at offset
        // 1048576, finds the end of the file, which is why its message can state that exact count.
        ASSERT_EQ(::truncate(cap.c_str(), 1000), 0);
        std::string dump;
        char buf[1 << 16];
        // Draining the pipe lets the blocked command go on. read returns 0 once no writer is left;
        // this process closed its own copy of the writing end after the spawn, without which the
        // loop would never end.
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            dump.append(buf, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        // Waited for after the drain. Waiting while the pipe was still full would hang, with the
        // command stuck in its write and this process in waitpid.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::string message = c.message;
        // 5 is the length of "{cap}".
        message.replace(message.find("{cap}"), 5, cap);
        const std::string err = ReadAll(dir.File("err"));
        EXPECT_NE(err.find(message), std::string::npos) << err;
        // Checked apart from the message because the analyze and report rows stop before the byte
        // count, which they leave open.
        EXPECT_NE(err.find("(it shrank while being read)"), std::string::npos) << err;
        // The output must have begun normally; otherwise the absence of the closing text below
        // would prove nothing.
        EXPECT_EQ(dump.rfind(c.starts, 0), 0u);
        EXPECT_EQ(dump.find(c.neverShows), std::string::npos) << "claims the whole capture";
    }
}

// The reader alone: the same bytes in any chunking, its limit, a stream that goes on past the
// limit, and a file past 4 GiB read in bounded memory.
TEST(CaptureReader, DeliversTheBytesInOrderUpToItsLimit) {
    TempDir dir;
    // Three full chunks and 17 bytes, so that reading by chunks also has to deliver a short last
    // piece.
    const std::string bytes = RandomBytes(3 * files::CaptureReader::kChunk + 17, 4);
    WriteAll(dir.File("c"), bytes);
    // The limits lie on both sides of the file's size: exactly the size is not longer, one byte
    // less is. With limit 5 and pieces of 3, the reads give 3, then 2, then 0.
    struct Case {
        std::uint64_t limit;
        std::size_t piece; // 0: Next's chunks
        bool longer;
    } cases[] = {
        {files::CaptureReader::kNoLimit, 0, false},
        {files::CaptureReader::kNoLimit, 1000, false},
        {bytes.size(), 0, false},
        {bytes.size() - 1, 0, true},
        {5, 3, true},
        {0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        files::CaptureReader reader;
        ASSERT_TRUE(reader.Open(dir.File("c"), c.limit));
        const std::size_t want = std::min<std::uint64_t>(c.limit, bytes.size());
        // For a regular file the expected length is known right after Open and is already cut to
        // the limit.
        EXPECT_EQ(reader.Expected(), want);
        std::string got;
        std::vector<std::uint8_t> buf(c.piece);
        for (;;) {
            if (c.piece == 0) {
                const auto chunk = reader.Next();
                // An empty chunk, like a count of 0 from Read, means the end. It does not say why,
                // so Failed is asked after the loop.
                if (chunk.empty())
                    break;
                EXPECT_LE(chunk.size(), files::CaptureReader::kChunk);
                got.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            } else {
                const std::size_t n = reader.Read(buf.data(), buf.size());
                if (n == 0)
                    break;
                got.append(reinterpret_cast<const char*>(buf.data()), n);
            }
        }
        EXPECT_FALSE(reader.Failed());
        EXPECT_TRUE(got == bytes.substr(0, want));
        EXPECT_EQ(reader.Done(), want);
        // Asked after reading has ended. Stopping at the limit is not a failure; Longer is what
        // tells a capture cut by the limit from one read whole.
        EXPECT_EQ(reader.Longer(), c.longer);
    }
    // A pipe: no size up front; whether more followed the limit shows at its end.
    for (const std::uint64_t limit : {std::uint64_t{100}, std::uint64_t{bytes.size()}}) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        // The 50000 bytes fit in Linux's default 64 KiB pipe, so the writer can finish even when
        // the reader stops after 100. Closing the end afterwards is what lets the reader see the
        // end of the stream.
        std::thread writer([&] {
            [[maybe_unused]] const ssize_t n = ::write(p[1], bytes.data(), 50000);
            ::close(p[1]);
        });
        // The name "-" reads descriptor 0, so the pipe is put in its place for this round and the
        // real standard input is put back below.
        const int saved = ::dup(0);
        ::dup2(p[0], 0);
        ::close(p[0]);
        files::CaptureReader reader;
        ASSERT_TRUE(reader.Open("-", limit));
        EXPECT_FALSE(reader.Expected());
        std::uint64_t total = 0;
        for (auto chunk = reader.Next(); !chunk.empty(); chunk = reader.Next())
            total += chunk.size();
        EXPECT_EQ(total, std::min<std::uint64_t>(limit, 50000));
        // With limit 100 more bytes follow, so the stream is longer; with the other limit it ends
        // at 50000, before the limit is reached.
        EXPECT_EQ(reader.Longer(), limit < 50000);
        ::dup2(saved, 0);
        ::close(saved);
        writer.join();
    }
}

// The hash made beside the reading is the SHA-256 of exactly the bytes delivered, however they
// are taken: chunks, one buffer, two buffers in turn, skips, a limit.
TEST(CaptureReader, HashesWhatItDeliversAsItReads) {
    TempDir dir;
    const std::string bytes = RandomBytes(2 * files::CaptureReader::kChunk + 4097, 6);
    WriteAll(dir.File("c"), bytes);
    // Hashes a whole string in one go, as the reference for the reader's running hash.
    const auto sha = [](std::string_view b) {
        files::Sha256 h;
        h.Feed({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
        return h.Hex();
    };
    // Known digests pin the helper first. The checks below only compare the reader with the
    // helper, so they could not show an error the two had in common.
    EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // TwoBuffers alternates between two halves of one buffer, and Skips alternates a read of 1000
    // bytes with a skip of 3000.
    enum class Way { Chunks, OneBuffer, TwoBuffers, Skips };
    for (const Way way : {Way::Chunks, Way::OneBuffer, Way::TwoBuffers, Way::Skips}) {
        for (const std::uint64_t limit : {files::CaptureReader::kNoLimit, std::uint64_t{70000}}) {
            SCOPED_TRACE(static_cast<int>(way));
            files::CaptureReader reader;
            ASSERT_TRUE(reader.Open(dir.File("c"), limit));
            // Requested after Open and before the first byte is taken, so the hash covers the
            // delivery from its start.
            reader.HashAsRead();
            std::vector<std::uint8_t> buffers(2 * 1000);
            std::string got;
            // k flips between 0 and 1 on every pass, including those that end in continue, and
            // selects the buffer half or the turn to skip.
            for (std::size_t k = 0;; k ^= 1) {
                std::size_t n = 0;
                const std::uint8_t* at = buffers.data() + (way == Way::TwoBuffers ? k * 1000 : 0);
                if (way == Way::Chunks) {
                    const auto chunk = reader.Next();
                    n = chunk.size();
                    at = chunk.data();
                } else if (way == Way::Skips && k == 1) {
                    // The position is noted before Skip moves it. Skip hands over no data, so the
                    // passed bytes are copied from the source for the comparison, and the hash is
                    // what proves the reader really read them. With limit 70000, 17 rounds of 4000
                    // reach 68000, a read gives 69000, and the last skip returns 1000 of the 3000
                    // asked.
                    const std::uint64_t from = reader.Done();
                    n = reader.Skip(3000);
                    got += bytes.substr(from, n);
                    if (n == 0)
                        break;
                    // Goes round the append below, since no new bytes were put at the buffer.
                    continue;
                } else {
                    // The cast is allowed because the pointer here leads into buffers, which is
                    // not const. It is const only so that it can also point at a chunk of the
                    // reader's.
                    n = reader.Read(const_cast<std::uint8_t*>(at), 1000);
                }
                if (n == 0)
                    break;
                got.append(reinterpret_cast<const char*>(at), n);
            }
            EXPECT_FALSE(reader.Failed());
            const std::string want = bytes.substr(0, std::min<std::uint64_t>(limit, bytes.size()));
            EXPECT_TRUE(got == want);
            EXPECT_EQ(reader.Sha256Hex(), sha(want));
        }
    }
    files::CaptureReader plain;
    ASSERT_TRUE(plain.Open(dir.File("c")));
    EXPECT_EQ(plain.Sha256Hex(), "") << "no hash unless asked";
}

// A file cut short under the reader: what was there still comes, then the failure and why.
TEST(CaptureReader, AFileThatShrinksGivesItsBytesThenFailsWithTheReason) {
    TempDir dir;
    const std::string bytes = RandomBytes(10000, 5);
    WriteAll(dir.File("c"), bytes);
    files::CaptureReader reader;
    ASSERT_TRUE(reader.Open(dir.File("c")));
    std::vector<std::uint8_t> buf(10000);
    // Takes the first 100 bytes while the file is still whole, so that the truncation happens in
    // the middle of the reading.
    ASSERT_EQ(reader.Read(buf.data(), 100), 100u);
    ASSERT_EQ(::truncate(dir.File("c").c_str(), 5000), 0);
    // 5000 bytes remain and 100 are already taken, which leaves 4900 of the 9900 asked for. The
    // same call both returns these bytes and records the failure, so a caller must use the count
    // before it looks at Failed.
    EXPECT_EQ(reader.Read(buf.data() + 100, 9900), 4900u);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Done(), 5000u);
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as a
    // negative number and never match.
    EXPECT_TRUE(
        std::equal(buf.begin(), buf.begin() + 5000, bytes.begin(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    // The failure lasts: later calls give nothing, just as at a normal end. A loop that stops on 0
    // or an empty chunk therefore has to ask Failed before it trusts what it got.
    EXPECT_EQ(reader.Read(buf.data(), 10), 0u);
    EXPECT_TRUE(reader.Next().empty());
    EXPECT_EQ(reader.Error(), "cannot read " + dir.File("c") +
                                  ": it ended after 5000 of its 10000 bytes (it shrank while "
                                  "being read)");
}

// Ended by a signal while the export is being written: nothing of the new file is left (it has
// no name until it is complete), SIGKILL too, and the earlier file of that name stays. A signal
// that this process ignores its child ignores too (nohup, a background job), and the program
// leaves it so.
TEST(CompanionFaults, AnExportEndedBySignalLeavesNoTemporaryFile) {
    TempDir dir;
    WriteAll(dir.File("cap"), RandomBytes(16u << 20, 6)); // hundreds of megabytes of VCD
    WriteAll(dir.File("out.vcd"), "earlier\n");
    // The export is under way once the process holds a file of this folder open for writing.
    auto writing = [&](pid_t pid) {
        // On Linux each entry here is a link to a file the process has open. A file without a name
        // still shows there under its folder's path, so the prefix test below finds it as well.
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        // Errors go into a code and do not throw: if the process has already gone, the listing is
        // empty and the answer is false.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            // A descriptor can be closed between being listed and being read. The path is then
            // empty and does not match.
            std::error_code lec;
            const std::string to = std::filesystem::read_symlink(e.path(), lec).string();
            // The capture lies in the same folder and is open for reading, so it must not be taken
            // for the output.
            if (to.rfind(dir.Path() + "/", 0) == 0 && to != dir.File("cap")) {
                return true;
            }
        }
        return false;
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        // With a null new action sigaction only reports the current one. SIGKILL is left out of
        // the question because it cannot be ignored.
        struct sigaction here {};
        if (signal != SIGKILL && ::sigaction(signal, nullptr, &here) == 0 &&
            here.sa_handler == SIG_IGN) {
            continue;
        }
        testsupport::Child child(
            {PRINTER_BENCH_CLI, "export-vcd", dir.File("cap"), "-o", dir.File("out.vcd")},
            dir.Path());
        // A signal sent before the output is open would leave nothing behind in any case and prove
        // nothing, so the test waits for that moment.
        ASSERT_TRUE(testsupport::WaitFor([&] { return writing(child.Pid()); }))
            << "the export did not start writing";
        child.Signal(signal);
        const int status = child.Wait(std::chrono::seconds(60));
        // The process must die from the signal itself and not exit with a code, so that a shell or
        // parent sees the real cause.
        ASSERT_TRUE(WIFSIGNALED(status)) << "finished before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        // out.vcd is written once, before the loop, so each round also relies on the rounds before
        // it having left the folder as it was.
        EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"cap", "out.vcd"}));
        EXPECT_EQ(ReadAll(dir.File("out.vcd")), "earlier\n");
    }
}
