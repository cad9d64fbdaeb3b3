// The program's whole life: the real binary ended by signals, and the entry run in-process to
// see the pane and the display of failures that escape the event loop.
#include "app/AppState.h"
#include "app/Exception.h"
#include "journal/Journal.h"
#include "platform/LastError.h"
#include "program/Entry.h"
#include "ui/TextPane.h"
#include "ui/Unit1.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const std::string kStartLine = "Журнал начат. Запуск программы.";
const std::string kEndLine = "Программа завершена. Журнал закрыт.";

// The offscreen platform needs no display, and the port variable makes the program open the test's
// own pseudo-terminal.
std::map<std::string, std::string> Env(const Pty& pty) {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"PRINTER_BENCH_COM1", pty.SlavePath()}};
}

// Starts the window program and waits until it is up and listening for the closing signals.
std::unique_ptr<Child> StartProgram(const std::string& cwd, const Pty& pty) {
    auto child =
        std::make_unique<Child>(std::vector<std::string>{PRINTER_BENCH_BIN}, cwd, Env(pty), true);
    // A signal sent before its handler is in place would kill the program by default action, with
    // no closing line. The wait also stops if the program has already ended, and the exit check
    // that follows in the tests reports that.
    EXPECT_TRUE(WaitFor([&] { return child->Catches(SIGTERM) || !child->Running(); }));
    return child;
}

// The -1 check comes first because the wait macros only make sense on a real status. A handled
// signal must end in a normal exit with 0, not in death by that signal.
void ExpectCleanExit(int status) {
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

class ProgramRun : public ::testing::TestWithParam<int> {};

TEST_P(ProgramRun, SignalClosesTheWindowAndTheJournalEndsWithTheClosingLine) {
    TempDir dir;
    Pty pty;
    auto child = StartProgram(dir.Path(), pty);
    child->Signal(GetParam());
    ExpectCleanExit(child->Wait());
    const auto lines = JournalLines(ReadAll(dir.File("Tovrel.log")));
    // Seven lines keep the start-up line at index 5 apart from the closing line.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(JournalText(lines.front()), kStartLine);
    EXPECT_EQ(JournalText(lines[5]), "Буфер приема увеличен");
    EXPECT_EQ(JournalText(lines.back()), kEndLine);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramRun, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(ProgramStart, FirstLineHasSuffixOnlyWhenAJournalWasThere) {
    for (bool existed : {false, true}) {
        TempDir dir;
        Pty pty;
        if (existed) {
            // The '#' filler cannot be mistaken for journal text, so the last check of the loop
            // proves that the old contents are gone.
            WriteAll(dir.File("Tovrel.log"), std::string(5000, '#'));
        }
        auto child = StartProgram(dir.Path(), pty);
        child->Signal(SIGTERM);
        ExpectCleanExit(child->Wait());
        const auto lines = JournalLines(ReadAll(dir.File("Tovrel.log")));
        ASSERT_FALSE(lines.empty());
        const std::string eexist = platform::ErrorText(EEXIST);
        // The suffix is the system's text for EEXIST without its last character, which the journal
        // line does not carry.
        const std::string expected =
            existed ? kStartLine + " err:" + eexist.substr(0, eexist.size() - 1) : kStartLine;
        EXPECT_EQ(JournalText(lines.front()), expected) << "existed=" << existed;
        EXPECT_EQ(ReadAll(dir.File("Tovrel.log")).find('#'), std::string::npos);
    }
}

// The name becomes the test's suffix, and the last field is a piece of text that the error line
// must contain.
struct NoDisplayCase {
    const char* name;
    const char* display; // "@" stands for a socket path where no server listens
    const char* says;
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// The platform and both display variables are set explicitly, so the result does not depend on the
// desktop the test runs on. The program must fail with one line that also names the offscreen way
// out.
TEST_P(NoDisplay, OneLineOnStderrTheClosingLineAndStatusOne) {
    TempDir dir;
    Pty pty;
    const std::string display =
        std::string(GetParam().display) == "@" ? dir.File("no-server") + ":0" : "";
    Child child({PRINTER_BENCH_BIN}, dir.Path(),
                {{"QT_QPA_PLATFORM", ""},
                 {"DISPLAY", display},
                 {"WAYLAND_DISPLAY", ""},
                 {"PRINTER_BENCH_COM1", pty.SlavePath()}},
                true);
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = child.Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("printer-bench: ", 0), 0u) << out;
    EXPECT_NE(out.find(GetParam().says), std::string::npos) << out;
    EXPECT_NE(out.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << out;
    const auto lines = JournalLines(ReadAll(dir.File("Tovrel.log")));
    // Just the opening and closing lines: the start failed before any port line was written, yet
    // the journal was still closed properly.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(JournalText(lines.front()), kStartLine);
    EXPECT_EQ(JournalText(lines.back()), kEndLine);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplay,
    ::testing::Values(NoDisplayCase{"NoneNamed", "", "DISPLAY and WAYLAND_DISPLAY"},
                      NoDisplayCase{"Refused", "@", "cannot open the display"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each copy has its own port, so the journal is the one thing they compete for. The file must be
// the same before the second copy starts and after it ends, and the first must still be able to
// add its closing line.
TEST(ProgramStart, SecondCopyRunsWithoutTouchingTheHeldJournal) {
    TempDir dir;
    Pty pty1;
    Pty pty2;
    auto first = StartProgram(dir.Path(), pty1);
    const std::string before = ReadAll(dir.File("Tovrel.log"));
    auto second = StartProgram(dir.Path(), pty2);
    EXPECT_TRUE(second->Running());
    second->Signal(SIGTERM);
    ExpectCleanExit(second->Wait());
    EXPECT_EQ(ReadAll(dir.File("Tovrel.log")), before);
    first->Signal(SIGTERM);
    ExpectCleanExit(first->Wait());
    EXPECT_EQ(JournalText(JournalLines(ReadAll(dir.File("Tovrel.log"))).back()), kEndLine);
}

TEST(ProgramStart, DirectoryThatCannotBeWrittenStillRuns) {
    TempDir dir;
    Pty pty;
    // Root may write anywhere on disk; no one may create a file in /proc.
    const std::string cwd = ::geteuid() == 0 ? "/proc" : dir.Path();
    // Taking away write permission does not stop root, hence the other directory above for that
    // case.
    if (::geteuid() != 0) {
        ::chmod(dir.Path().c_str(), 0555);
    }
    auto child = StartProgram(cwd, pty);
    EXPECT_TRUE(child->Running());
    child->Signal(SIGTERM);
    ExpectCleanExit(child->Wait());
    EXPECT_FALSE(Exists(cwd + "/Tovrel.log"));
}

// In-process runs of the entry. The form below records what its journal pane held at the moment
// the entry destroys the window, after the closing line.
namespace {

// Filled while the form is being destroyed, because the form no longer exists when RunEntry
// returns and the test makes its checks.
std::vector<std::string> g_paneAtEnd;
std::vector<std::string> g_shownMessages;

// A derived destructor runs before the base one, so Memo1 can still be read here.
class RecordingForm : public TForm1 {
public:
    ~RecordingForm() override {
        g_paneAtEnd.clear();
        for (std::size_t i = 0; i < Memo1->LineCount(); ++i) {
            g_paneAtEnd.push_back(Memo1->Line(i));
        }
    }
};

// Answers every failure display, noting its message.
void AnswerFailureDisplays() {
    // Needs an existing QApplication, which owns and later deletes the timer. A modal message box
    // runs its own event loop, so the timer keeps firing while the box is open and can close it;
    // without that the run would hang.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            g_shownMessages.push_back(box->text().toStdString());
            // Accepting right after noting the text closes the box, so the next tick does not
            // count it again.
            box->accept();
        }
    });
    timer->start(20);
}

// Runs WinMain to its end and returns its status. The callback runs before the event loop does its
// work, so callers use it to schedule timers that close the form or throw from inside the loop.
int RunEntry(const std::function<void()>& afterCreate) {
    static char arg0[] = "printer-bench";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    // Qt keeps referring to the argument strings, so they must outlive the application. The array
    // ends with a null pointer that is not part of the count of 3.
    char* argv[] = {arg0, arg1, arg2, nullptr};
    return program::WinMain(3, argv, [&](std::unique_ptr<TForm1>& holder) {
        holder = std::make_unique<RecordingForm>();
        // Form1 only borrows the form; the holder owns it and decides when it is destroyed.
        Form1 = holder.get();
        holder->FormCreate();
        AnswerFailureDisplays();
        afterCreate();
    });
}

// The entry runs inside the test process, so state from one run would leak into the next. It is
// reset on both sides, and the recorded lines and messages are emptied before each test.
class EntryInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ::setenv("PRINTER_BENCH_COM1", m_pty.SlavePath().c_str(), 1);
        g_paneAtEnd.clear();
        g_shownMessages.clear();
    }
    void TearDown() override { ResetAppState(); }
    TempDir m_dir;
    Pty m_pty;
};

} // namespace

TEST_F(EntryInProcess, PaneHoldsEveryLineButTheFirst) {
    EXPECT_EQ(
        RunEntry([] { QTimer::singleShot(50, [] { dynamic_cast<TForm1*>(Form1)->close(); }); }), 0);
    const auto file = JournalLines(ReadAll(m_dir.File("Tovrel.log")));
    // The pane lacks the file's first line, so its line i matches the file's line i + 1. Whole
    // lines are compared, not just their texts.
    ASSERT_EQ(file.size(), g_paneAtEnd.size() + 1);
    EXPECT_EQ(JournalText(file.front()), kStartLine);
    for (std::size_t i = 0; i < g_paneAtEnd.size(); ++i) {
        EXPECT_EQ(g_paneAtEnd[i], file[i + 1]);
    }
    EXPECT_EQ(JournalText(g_paneAtEnd.back()), kEndLine);
    EXPECT_TRUE(g_shownMessages.empty());
}

// The failure is thrown from a timer callback, and the expected message is empty where the
// exception's own text must not be shown.
struct EscapeCase {
    const char* name;
    std::function<void()> fail;
    std::string shown;
};

// GoogleTest finds this by its name and argument types and prints the case's name instead of the
// object's raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class EntryFailure : public EntryInProcess, public ::testing::WithParamInterface<EscapeCase> {};

// Nothing here closes the form: the escaped failure itself ends the run, after its message box is
// answered. The status is still 0 and the closing line reaches both file and pane.
TEST_P(EntryFailure, EscapingFailureIsShownOnceAndTheRunEndsNormally) {
    const auto& c = GetParam();
    EXPECT_EQ(RunEntry([&] { QTimer::singleShot(10, c.fail); }), 0);
    ASSERT_EQ(g_shownMessages.size(), 1u);
    EXPECT_EQ(g_shownMessages[0], c.shown);
    const auto file = JournalLines(ReadAll(m_dir.File("Tovrel.log")));
    EXPECT_EQ(JournalText(file.back()), kEndLine);
    EXPECT_EQ(JournalText(g_paneAtEnd.back()), kEndLine);
}

// Three kinds of throw: the program's own exception, whose text is shown, a standard exception and
// a plain int, both of which give an empty message.
INSTANTIATE_TEST_SUITE_P(
    Failures, EntryFailure,
    ::testing::Values(
        EscapeCase{"OurException", [] { throw app::Exception("Сбой платы"); }, "Сбой платы"},
        EscapeCase{"OtherException", [] { throw std::runtime_error("not shown"); }, ""},
        EscapeCase{"NotAnException", [] { throw 42; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });
