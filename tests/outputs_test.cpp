// The outputs of the companion's commands checked against each other and made safely, and its
// captures read to their real end: each case runs the real program in a temporary folder and
// looks at every file afterwards.
#include "files/ReplacingOutput.h"

#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::ReadAll;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

const std::string kCapture = std::string("\x01\x03\x02\xF0\x00\x81", 6) + std::string(600, '\x10');

// Every entry of a folder, what it is and holds: a link's target, a file's mode and bytes.
std::map<std::string, std::string> State(const std::string& dir) {
    std::map<std::string, std::string> state;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string path = e.path().string();
        struct stat st {};
        ::lstat(path.c_str(), &st);
        std::string& s = state[e.path().filename().string()];
        if (S_ISLNK(st.st_mode)) {
            s = "-> " + std::filesystem::read_symlink(e.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            s = "folder";
        } else {
            s = std::to_string(st.st_mode & 07777) + " " + ReadAll(path);
        }
    }
    return state;
}

testsupport::Ran Cli(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& shellStdout = {}) {
    std::vector<std::string> argv{PRINTER_BENCH_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.cwd = dir.Path();
    if (shellStdout.empty()) {
        return testsupport::RunTool(argv, options);
    }
    // Standard output redirected by a shell, as a user would: "> t.gtkw", ">> cap".
    std::string line;
    for (const auto& a : argv) {
        line += "'" + a + "' ";
    }
    return testsupport::RunTool({"/bin/sh", "-c", line + shellStdout}, options);
}

} // namespace

TEST(Outputs, CollisionsAndFailuresLeaveEveryFileAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string shellStdout;
        int exit;
        const char* message;
    } cases[] = {
        {"the same name",
         {"export-vcd", "cap", "-o", "t.vcd", "--gtkw", "t.vcd"},
         "",
         2,
         "-o t.vcd and --gtkw t.vcd are the same file"},
        {"spelt through ./",
         {"export-vcd", "cap", "-o", "t.vcd", "--gtkw", "./t.vcd"},
         "",
         2,
         "are the same file"},
        {"a new file spelt twice",
         {"export-vcd", "cap", "-o", "n.vcd", "--gtkw", "sub/../n.vcd"},
         "",
         2,
         "are the same file"},
        {"through a link",
         {"export-vcd", "cap", "-o", "t.vcd", "--gtkw", "link.vcd"},
         "",
         2,
         "are the same file"},
        {"a hard link",
         {"export-vcd", "cap", "-o", "t.vcd", "--gtkw", "hard.vcd"},
         "",
         2,
         "are the same file"},
        {"standard output is the save file",
         {"export-vcd", "cap", "--gtkw", "t.vcd"},
         "> t.vcd",
         2,
         "-o standard output and --gtkw t.vcd are the same file"},
        {"an unwritable second output",
         {"export-vcd", "cap", "-o", "new.vcd", "--gtkw", "/no/such/dir/t.gtkw"},
         "",
         1,
         "cannot write /no/such/dir/t.gtkw: No such file or directory"},
        {"a full disk under the second output",
         {"export-vcd", "cap", "-o", "new.vcd", "--gtkw", "/dev/full"},
         "",
         1,
         "cannot write /dev/full: No space left on device"},
        {"a full disk under the first output",
         {"export-vcd", "cap", "-o", "/dev/full", "--gtkw", "new.gtkw"},
         "",
         1,
         "cannot write /dev/full: No space left on device"},
        {"an empty -o", {"export-vcd", "cap", "-o", ""}, "", 2, "-o takes a file name"},
        {"an empty --gtkw", {"export-vcd", "cap", "--gtkw", ""}, "", 2, "--gtkw takes a file name"},
        {"an empty session name", {"export-sr", "cap", "-o", ""}, "", 2, "-o takes a file name"},
        {"an empty image name",
         {"render", "cap", "--position", "0", "-o", ""},
         "",
         2,
         "-o takes a file name"},
        {"an empty profile name",
         {"check", "--learn", "cap", "-o", ""},
         "",
         2,
         "-o takes a file name"},
        {"an empty JUnit name",
         {"check", "--profile", "p.toml", "cap", "--junit", ""},
         "",
         2,
         "--junit takes a file name"},
        {"an empty page name", {"report", "cap", "-o", ""}, "", 2, "takes -o OUT.html"},
        {"render -o - appended to its capture",
         {"render", "cap", "--overview", "-o", "-"},
         ">> cap",
         2,
         "standard output is the capture being read"},
        {"export-vcd appended to its capture",
         {"export-vcd", "cap"},
         ">> cap",
         2,
         "standard output is the capture being read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteAll(dir.File("cap"), kCapture);
        WriteAll(dir.File("t.vcd"), "earlier\n");
        ASSERT_EQ(::symlink("t.vcd", dir.File("link.vcd").c_str()), 0);
        ASSERT_EQ(::link(dir.File("t.vcd").c_str(), dir.File("hard.vcd").c_str()), 0);
        ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
        const auto before = State(dir.Path());
        const auto ran = Cli(dir, c.args, c.shellStdout);
        EXPECT_EQ(ran.exit, c.exit) << ran.err;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
        // A redirection's own file may exist (empty) after the shell made it; nothing else.
        auto after = State(dir.Path());
        if (c.shellStdout == "> t.vcd") {
            EXPECT_EQ(after["t.vcd"].substr(after["t.vcd"].find(' ')), " ");
            after["t.vcd"] = before.at("t.vcd");
            after["hard.vcd"] = before.at("hard.vcd");
        }
        EXPECT_EQ(after, before);
    }
}

// Every output of check, check --learn, report and record onto every file they read (the
// capture, also as standard input or /dev/stdin, and the profile) or onto another of their
// outputs, under every spelling: refused with status 2 before anything is written, every file
// as it was. A redirection with > makes its file before the program runs: only that one may be
// there afterwards, empty.
TEST(Outputs, NoOutputOfACheckLandsOnAnInputOrAnotherOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string shell; // redirections, as a user types them
        const char* message;
    } cases[] = {
        // check: its JUnit file and its standard output onto the capture and the profile
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "cc.dat"}, "", "cc.dat is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "./cc.dat"}, "", "./cc.dat is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "clink.dat"}, "", "clink.dat is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "chard.dat"}, "", "chard.dat is the capture being read"},
        {{"check", "--profile", "p.toml", "-", "--junit", "cc.dat"}, "< cc.dat", "cc.dat is the capture being read"},
        {{"check", "--profile", "p.toml", "-", "--junit", "/dev/stdin"}, "< cc.dat", "/dev/stdin is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "/dev/stdin"}, "< cc.dat", "/dev/stdin is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat"}, ">> cc.dat", "standard output is the capture being read"},
        {{"check", "--profile", "p.toml", "-"}, "< cc.dat >> chard.dat", "standard output is the capture being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "p.toml"}, "", "p.toml is the profile being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "plink.toml"}, "", "plink.toml is the profile being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "phard.toml"}, "", "phard.toml is the profile being read"},
        {{"check", "--profile", "p.toml", "cc.dat"}, ">> p.toml", "standard output is the profile being read"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "new.xml"}, "> new.xml", "standard output and --junit new.xml are the same file"},
        {{"check", "--profile", "p.toml", "cc.dat", "--junit", "old.xml"}, ">> old.xml", "standard output and --junit old.xml are the same file"},
        {{"check", "--profile", "p.toml", "p.toml"}, "", "p.toml is given as both the capture and the profile"},
        {{"check", "--profile", "plink.toml", "phard.toml"}, "", "is given as both the capture and the profile"},
        {{"check", "--profile", "/dev/stdin", "-"}, "< p.toml", "is given as both the capture and the profile"},
        // check --learn: the profile onto the golden capture
        {{"check", "--learn", "cc.dat", "-o", "cc.dat"}, "", "cc.dat is the golden capture being read"},
        {{"check", "--learn", "cc.dat", "-o", "./clink.dat"}, "", "is the golden capture being read"},
        {{"check", "--learn", "cc.dat", "-o", "chard.dat"}, "", "is the golden capture being read"},
        {{"check", "--learn", "-", "-o", "/dev/stdin"}, "< cc.dat", "is the golden capture being read"},
        {{"check", "--learn", "cc.dat", "-o", "-"}, ">> cc.dat", "standard output is the golden capture being read"},
        // report: the page onto the capture and the profile
        {{"report", "cc.dat", "-o", "cc.dat"}, "", "cc.dat is the capture being read"},
        {{"report", "cc.dat", "-o", "clink.dat"}, "", "is the capture being read"},
        {{"report", "-", "-o", "/dev/stdin"}, "< cc.dat", "is the capture being read"},
        {{"report", "cc.dat", "-o", "-"}, ">> chard.dat", "standard output is the capture being read"},
        {{"report", "cc.dat", "--profile", "p.toml", "-o", "p.toml"}, "", "p.toml is the profile being read"},
        {{"report", "cc.dat", "--profile", "p.toml", "-o", "plink.toml"}, "", "plink.toml is the profile being read"},
        {{"report", "cc.dat", "--profile", "p.toml", "-o", "./phard.toml"}, "", "is the profile being read"},
        {{"report", "cc.dat", "--profile", "p.toml", "-o", "-"}, ">> p.toml", "standard output is the profile being read"},
        // record: the capture, the JUnit file and the verdict onto the profile and each other
        {{"record", "--check", "p.toml", "-o", "p.toml"}, "", "p.toml is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "plink.toml"}, "", "plink.toml is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "phard.toml"}, "", "phard.toml is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "/dev/stdin"}, "< p.toml", "/dev/stdin is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "r.dat", "--junit", "./p.toml"}, "", "./p.toml is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "r.dat"}, ">> p.toml", "standard output is the profile being read"},
        {{"record", "--check", "p.toml", "-o", "r.dat", "--junit", "./r.dat"}, "", "-o r.dat and --junit ./r.dat are the same file"},
        {{"record", "--check", "p.toml", "-o", "same.dat"}, "> same.dat", "-o same.dat and standard output are the same file"},
        {{"record", "--check", "p.toml", "-o", "r.dat", "--junit", "old.xml"}, ">> old.xml", "standard output and --junit old.xml are the same file"},
        {{"record", "-o", "cc.dat", "--report"}, ">> clink.dat", "-o cc.dat and standard output are the same file"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line + c.shell);
        TempDir dir;
        WriteAll(dir.File("cc.dat"), kCapture);
        WriteAll(dir.File("p.toml"), "[run]\nnet_steps = 0\n");
        WriteAll(dir.File("old.xml"), "earlier\n");
        ASSERT_EQ(::symlink("cc.dat", dir.File("clink.dat").c_str()), 0);
        ASSERT_EQ(::link(dir.File("cc.dat").c_str(), dir.File("chard.dat").c_str()), 0);
        ASSERT_EQ(::symlink("p.toml", dir.File("plink.toml").c_str()), 0);
        ASSERT_EQ(::link(dir.File("p.toml").c_str(), dir.File("phard.toml").c_str()), 0);
        const auto before = State(dir.Path());
        std::vector<std::string> args = c.args;
        if (args[0] == "record") {
            args.insert(args.begin() + 1, {"--device", dir.File("no-such-port")});
        }
        const auto ran = Cli(dir, args, c.shell.empty() ? "< /dev/null" : c.shell);
        EXPECT_EQ(ran.exit, 2) << ran.err;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
        auto after = State(dir.Path());
        for (const char* made : {"new.xml", "same.dat"}) {
            if (before.count(made) == 0 && after.count(made) != 0) {
                EXPECT_EQ(after[made].substr(after[made].find(' ')), " ") << made;
                after.erase(made);
            }
        }
        EXPECT_EQ(after, before);
    }
}

// Devices take any number of outputs: the null device is no collision.
TEST(Outputs, TheNullDeviceTakesEveryOutput) {
    TempDir dir;
    WriteAll(dir.File("cc.dat"), ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat"));
    ASSERT_EQ(Cli(dir, {"check", "--learn", "cc.dat", "-o", "p.toml"}).exit, 0);
    const std::vector<std::string> lines[] = {
        {"export-vcd", "cc.dat", "-o", "/dev/null", "--gtkw", "/dev/null"},
        {"check", "--profile", "p.toml", "cc.dat", "--junit", "/dev/null"},
        {"report", "cc.dat", "--profile", "p.toml", "-o", "/dev/null"},
        {"check", "--learn", "cc.dat", "-o", "/dev/null"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0]);
        const auto ran = Cli(dir, args, "> /dev/null");
        EXPECT_EQ(ran.exit, 0) << ran.err;
    }
}

namespace {

// A child dropped to nobody makes a link, as another user of a shared folder would.
bool LinkAsNobody(const std::string& target, const std::string& link) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                             ::setuid(nobody->pw_uid) == 0;
        ::_exit(dropped && ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

TEST(Outputs, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to plant a link as another user (nobody)";
    }
    TempDir dir;
    WriteAll(dir.File("cap"), kCapture);
    WriteAll(dir.File("victim.conf"), "keep me\n");
    ASSERT_EQ(::mkdir(dir.File("sticky").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.File("sticky").c_str(), 01777), 0);
    ::chmod(dir.Path().c_str(), 0755); // nobody may reach the shared folder
    ASSERT_TRUE(LinkAsNobody(dir.File("victim.conf"), dir.File("sticky/out.vcd")));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export-vcd", "cap", "-o", "sticky/out.vcd"},
          {"export-sr", "cap", "-o", "sticky/out.vcd"},
          {"render", "cap", "--position", "0", "-o", "sticky/out.vcd.png"}}) {
        if (args[0] == "render") {
            ASSERT_TRUE(LinkAsNobody(dir.File("victim.conf"), dir.File("sticky/out.vcd.png")));
        }
        const auto ran = Cli(dir, args);
        EXPECT_EQ(ran.exit, 1) << args[0] << ran.err;
        EXPECT_NE(ran.err.find("Permission denied (a link in a sticky folder"), std::string::npos)
            << ran.err;
        EXPECT_EQ(ReadAll(dir.File("victim.conf")), "keep me\n") << args[0];
    }
    // The caller's own link there is followed, as the kernel follows it.
    ASSERT_EQ(::symlink(dir.File("mine.vcd").c_str(), dir.File("sticky/mine.vcd").c_str()), 0);
    EXPECT_EQ(Cli(dir, {"export-vcd", "cap", "-o", "sticky/mine.vcd"}).exit, 0);
    EXPECT_NE(ReadAll(dir.File("mine.vcd")).find("$enddefinitions"), std::string::npos);
}

// The rule's other branch: a link that belongs to the sticky folder's owner is followed by
// anyone, as the kernel follows it: root's link in root's shared folder, written through as
// nobody.
TEST(Outputs, ALinkOfTheStickyFoldersOwnerIsFollowedByAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as another user (nobody)";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "this machine has no user nobody";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755); // nobody may reach the shared folder
    WriteAll(dir.File("cap"), kCapture);
    ASSERT_EQ(::chmod(dir.File("cap").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.File("sticky").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.File("sticky").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(dir.File("theirs").c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir.File("theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::symlink(dir.File("theirs/out.vcd").c_str(), dir.File("sticky/out.vcd").c_str()), 0);
    testsupport::RunOptions options;
    options.cwd = dir.Path();
    const auto ran = testsupport::RunTool(
        {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", PRINTER_BENCH_CLI,
         "export-vcd", "cap", "-o", "sticky/out.vcd"},
        options);
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_NE(ReadAll(dir.File("theirs/out.vcd")).find("$enddefinitions"), std::string::npos)
        << "the folder owner's link was not followed";
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("sticky/out.vcd")), dir.File("theirs/out.vcd"));
}

// A power cut never leaves a replaced output half made: strace watches the file synced before
// it is linked in under its name, and its folder synced after the rename.
TEST(Outputs, AReplacementIsSyncedBeforeItIsLinkedInAndItsFolderAfter) {
    if (RunTool({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).exit != 0) {
        GTEST_SKIP() << "this machine does not let strace trace a child";
    }
    TempDir dir;
    WriteAll(dir.File("cap"), kCapture);
    WriteAll(dir.File("out.vcd"), "earlier\n");
    const std::string folder = std::filesystem::canonical(dir.Path()).string();
    const char* asan = std::getenv("ASAN_OPTIONS");
    testsupport::RunOptions options;
    options.cwd = dir.Path();
    options.env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    const auto ran = RunTool({"/usr/bin/strace", "-f", "-qq", "-y", "-o", dir.File("calls.txt"),
                              "-e", "trace=fsync,fdatasync,linkat,rename,renameat,renameat2",
                              PRINTER_BENCH_CLI, "export-vcd", "cap", "-o", "out.vcd"},
                             options);
    ASSERT_EQ(ran.exit, 0) << ran.err;
    ASSERT_NE(ReadAll(dir.File("out.vcd")).find("$enddefinitions"), std::string::npos);
    // Each call in order: the file's sync, its linking in (a link or a rename), the folder's sync.
    std::optional<std::size_t> fileSynced, firstIn, lastRename, folderSynced;
    std::vector<std::string> calls;
    std::istringstream trace(ReadAll(dir.File("calls.txt")));
    for (std::string line; std::getline(trace, line);) {
        // "PID  call(arguments) = result", the process's number padded.
        const std::size_t name = line.find_first_not_of(' ', line.find(' '));
        const std::string call =
            name == std::string::npos ? "" : line.substr(name, line.find('(', name) - name);
        const std::size_t n = calls.size();
        calls.push_back(line);
        if (call == "fsync" || call == "fdatasync") {
            const bool isFolder = line.find("<" + folder + ">)") != std::string::npos;
            if (isFolder) {
                folderSynced = n;
            } else if (!fileSynced) {
                fileSynced = n;
            }
        } else if (call == "linkat" || call.rfind("rename", 0) == 0) {
            if (!firstIn) {
                firstIn = n;
            }
            if (call != "linkat") {
                lastRename = n;
            }
        }
    }
    const std::string all = ReadAll(dir.File("calls.txt"));
    ASSERT_TRUE(fileSynced && firstIn && lastRename) << "no sync, link or rename seen:\n" << all;
    EXPECT_LT(*fileSynced, *firstIn) << "the output was linked in before it was synced:\n" << all;
    ASSERT_TRUE(folderSynced) << "the folder was never synced:\n" << all;
    EXPECT_GT(*folderSynced, *lastRename) << "the folder was synced before the rename:\n" << all;
}

TEST(Outputs, AReplacementIsAPlainFileOfItsOwnAndALinkKeepsPointing) {
    struct Case {
        const char* what;
        mode_t before;
        mode_t after;
    } modes[] = {
        {"set-user-ID", 04755, 0755},
        {"set-group-ID", 02775, 0775},
        {"sticky", 01644, 0644},
        {"plain", 0640, 0640},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        TempDir dir;
        WriteAll(dir.File("cap"), kCapture);
        WriteAll(dir.File("t.vcd"), "earlier\n");
        ASSERT_EQ(::chmod(dir.File("t.vcd").c_str(), m.before), 0);
        ASSERT_EQ(Cli(dir, {"export-vcd", "cap", "-o", "t.vcd"}).exit, 0);
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("t.vcd").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, m.after);
    }
    // A dangling link, as a live one: the file it names is made, and the link stays.
    for (const char* command : {"export-vcd", "export-sr"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        WriteAll(dir.File("cap"), kCapture);
        ASSERT_EQ(::symlink("made.out", dir.File("out").c_str()), 0);
        ASSERT_EQ(Cli(dir, {command, "cap", "-o", "out"}).exit, 0);
        EXPECT_EQ(State(dir.Path())["out"], "-> made.out");
        EXPECT_GT(ReadAll(dir.File("made.out")).size(), 100u);
    }
}

TEST(Outputs, AFifoCaptureWaitsForAWriterThatComesLate) {
    struct Case {
        std::vector<std::string> args; // the capture is "cap" (a file) or "fifo"
        const char* output;            // a file the run writes, or "" for standard output
    } cases[] = {
        {{"analyze", "--summary", "CAP"}, ""},
        {{"analyze", "CAP"}, ""},
        {{"export-vcd", "CAP", "-o", "out.vcd"}, "out.vcd"},
        {{"export-sr", "CAP", "-o", "out.sr"}, "out.sr"},
        {{"render", "CAP", "--overview", "-o", "out.png"}, "out.png"},
        {{"render", "CAP", "--position", "500", "-o", "out.png"}, "out.png"},
        {{"report", "CAP", "-o", "out.html"}, "out.html"},
        {{"check", "--learn", "CAP", "-o", "-"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        TempDir dir;
        WriteAll(dir.File("cap"), kCapture);
        ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
        auto with = [&](const char* capture) {
            std::vector<std::string> args = c.args;
            for (auto& a : args) {
                a = a == "CAP" ? capture : a;
            }
            return args;
        };
        const auto fromFile = Cli(dir, with("cap"));
        ASSERT_EQ(fromFile.exit, 0) << fromFile.err;
        const std::string wanted = *c.output ? ReadAll(dir.File(c.output)) : fromFile.out;
        if (*c.output) {
            std::filesystem::remove(dir.File(c.output));
        }
        // The writer opens the FIFO a second after the command started reading it.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // Opened without waiting: a command that has already given up leaves no reader,
            // and the writer then gives up too.
            int fd = -1;
            testsupport::WaitFor(
                [&] {
                    fd = ::open(dir.File("fifo").c_str(), O_WRONLY | O_NONBLOCK);
                    return fd >= 0;
                },
                std::chrono::seconds(5));
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, 0);
                EXPECT_EQ(::write(fd, kCapture.data(), kCapture.size()),
                          static_cast<ssize_t>(kCapture.size()));
                ::close(fd);
            }
        });
        const auto fromFifo = Cli(dir, with("fifo"));
        writer.join();
        EXPECT_EQ(fromFifo.exit, 0) << fromFifo.err;
        const std::string got = *c.output ? ReadAll(dir.File(c.output)) : fromFifo.out;
        if (c.args[0] == "export-vcd") {
            // A stream's header says "streamed" where a file's gives the count.
            EXPECT_EQ(got.substr(got.find("$timescale")), wanted.substr(wanted.find("$timescale")));
        } else if (c.args[0] == "export-sr") {
            EXPECT_EQ(got.size(), wanted.size());
        } else if (c.args[0] == "check") {
            // The profile names the capture it was learned from on its second line.
            const auto tail = [](const std::string& t) {
                return t.substr(t.find("\n", 2 + t.find("\n")));
            };
            EXPECT_EQ(tail(got), tail(wanted));
        } else if (c.args[0] == "report") {
            // The page names its capture and the time it was made: the count says it is whole.
            EXPECT_NE(got.find(std::to_string(kCapture.size())), std::string::npos);
        } else {
            EXPECT_TRUE(got == wanted);
        }
    }
}

// A real full file system (a small tmpfs, filled) under either output of export-vcd: neither
// output is left, and what was there stays.
namespace {

// The kernel's count of a file's pages in the page cache: dirty, and under writeback.
struct CacheCounts {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};

std::optional<CacheCounts> CacheStat(int fd) {
    struct {
        std::uint64_t off, len;
    } range{0, 0};
    CacheCounts counts{};
    constexpr long kCachestat = 451; // x86-64 and the common table alike
    if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) {
        return std::nullopt;
    }
    return counts;
}

} // namespace

// A replacement goes on to the disk while it is written: however much has gone in, only the last
// MiB or two wait as dirty pages for the sync before it is linked in; the file is still whole.
TEST(Outputs, AReplacementIsWrittenBehindSoItsFinalSyncWaitsOnLittle) {
    TempDir dir;
    const std::string path = dir.File("big.bin");
    files::ReplacingOutput out;
    ASSERT_TRUE(out.Create(path)) << out.Error();
    const std::string piece = testsupport::RandomBytes(1 << 20, 3);
    constexpr int kPieces = 32;
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), out.Stream()), piece.size());
    }
    ASSERT_EQ(std::fflush(out.Stream()), 0);
    // The file being written: the only descriptor of this process on a file in the folder.
    int fd = -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(dir.Path() + "/", 0) == 0) {
            fd = std::stoi(e.path().filename().string());
        }
    }
    ASSERT_GE(fd, 0);
    const auto counts = CacheStat(fd);
    if (!counts) {
        GTEST_SKIP() << "this kernel has no cachestat to count a file's dirty pages";
    }
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_LE((counts->dirty + counts->writeback) * page, std::uint64_t{4} << 20)
        << counts->dirty << " dirty and " << counts->writeback << " under writeback of "
        << counts->cached << " pages";
    ASSERT_TRUE(out.Commit()) << out.Error();
    const std::string written = testsupport::ReadAll(path);
    ASSERT_EQ(written.size(), piece.size() * kPieces);
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_EQ(written.compare(piece.size() * i, piece.size(), piece), 0) << "piece " << i;
    }
}

TEST(Outputs, AFullFileSystemUnderEitherOutputLeavesNeither) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("small").c_str(), 0755), 0);
    testsupport::SmallDisk small(dir.File("small"), 256 << 10);
    if (!small.Mounted()) {
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    }
    small.FillLeaving(0);
    WriteAll(dir.File("cap"), kCapture);
    WriteAll(dir.File("old.vcd"), "earlier\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export-vcd", "cap", "-o", "old.vcd", "--gtkw", "small/x.gtkw"},
          {"export-vcd", "cap", "-o", "small/x.vcd", "--gtkw", "new.gtkw"}}) {
        SCOPED_TRACE(args[3] + " " + args[5]);
        const auto before = State(dir.Path());
        const auto small = State(dir.File("small"));
        const auto ran = Cli(dir, args);
        EXPECT_EQ(ran.exit, 1) << ran.err;
        EXPECT_NE(ran.err.find("No space left on device"), std::string::npos) << ran.err;
        EXPECT_EQ(State(dir.Path()), before);
        EXPECT_EQ(State(dir.File("small")), small);
    }
}
