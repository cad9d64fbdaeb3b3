// Recording through a real pseudo-terminal into "8.dat", the buffer and the pair listing.
#include "support/RecordingFixture.h"

#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/SerialPort.h"
#include "serial/PairRun.h"
#include "serial/Recording.h"
#include "simulator/BoardModel.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

using testsupport::ReadAll;

namespace {

using testsupport::RandomBytes;
using testsupport::RecordingTest;
using testsupport::WriteFailureLine;

const std::string kOverflowNotice = "Буфер памяти перегружен, остановка";

// Ways "8.dat" is lost: each makes the file fail as the recording starts, and names the error
// the journal pane then shows.
struct LostFileCase {
    const char* name;
    std::function<void(std::vector<platform::Handle>& held)> arrange;
    int error;
};

void PrintTo(const LostFileCase& c, std::ostream* os) {
    *os << c.name;
}

class LostCaptureFile : public RecordingTest, public ::testing::WithParamInterface<LostFileCase> {
protected:
    void TearDown() override {
        for (platform::Handle h : m_held)
            platform::CloseHandle(h);
        RecordingTest::TearDown();
    }
    std::vector<platform::Handle> m_held;
};

} // namespace

TEST_P(LostCaptureFile, IsShownOnceInTheJournalPaneWhileTheRecordingGoesOn) {
    GetParam().arrange(m_held);
    const auto paneBefore = JournalPane();
    const std::string logBefore = ReadAll(m_dir.File("Tovrel.log"));
    Start();
    const std::string sent = "\x01\x02\x03\x04\x05\x06";
    Send(sent.substr(0, 3));
    Form().Timer1Timer();
    Send(sent.substr(3));
    Form().Timer1Timer();
    Form().Button2Click();

    auto expected = paneBefore;
    expected.push_back(WriteFailureLine(GetParam().error));
    EXPECT_EQ(JournalPane(), expected);
    // What the recording shows goes on as usual.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"1  2", "3  4", "5  6"}));
    EXPECT_EQ(Form().Edit1->text().toStdString(), "6");
    // The journal file stays as it was.
    EXPECT_EQ(ReadAll(m_dir.File("Tovrel.log")), logBefore);

    // The next recording shows its own loss once more.
    Start();
    Send("\x07");
    Form().Timer1Timer();
    Form().Button2Click();
    expected.push_back(WriteFailureLine(GetParam().error));
    EXPECT_EQ(JournalPane(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LostCaptureFile,
    ::testing::Values(LostFileCase{"HeldByAnotherOpener",
                                   [](std::vector<platform::Handle>& held) {
                                       held.push_back(platform::CreateFile(
                                           "8.dat", platform::Access::Write,
                                           platform::Disposition::CreateAlways));
                                   },
                                   EBUSY},
                      LostFileCase{"AFolderInItsPlace",
                                   [](std::vector<platform::Handle>&) {
                                       std::filesystem::create_directory("8.dat");
                                   },
                                   EISDIR},
                      // Every write fails as on a full disk, although the file was created.
                      LostFileCase{"FullFileSystem",
                                   [](std::vector<platform::Handle>&) {
                                       std::filesystem::create_symlink("/dev/full", "8.dat");
                                   },
                                   ENOSPC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingTest, AWrittenFileShowsNoFailure) {
    const auto paneBefore = JournalPane();
    Start();
    Send("ok");
    Form().Timer1Timer();
    Form().Button2Click();
    EXPECT_EQ(JournalPane(), paneBefore);
}

TEST_F(RecordingTest, FileBufferAndListingHoldWhatWasSent) {
    Send("early"); // before the start: never recorded
    Start();
    const std::string sent = std::string("\x00\xFF\x07\xC8", 4) + RandomBytes(997, 1);
    Send(sent.substr(0, 600));
    Form().Timer1Timer();
    Send(sent.substr(600));
    Form().Timer1Timer();
    Form().Button2Click();

    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), sent);
    EXPECT_EQ(Buffer(), sent);
    EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(sent.size()));
    const auto listing = Listing();
    ASSERT_EQ(listing.size(), 500u); // 1001 bytes: the last one stays unlisted
    EXPECT_EQ(listing[0], "0  255");
    EXPECT_EQ(listing[1], "7  200");
    EXPECT_EQ(listing, PairsOf(sent));
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_TRUE(FreeToOpen("8.dat"));
}

TEST_F(RecordingTest, OddByteIsListedOnceItsPartnerArrives) {
    Start();
    Send("\x01\x02\x03");
    Form().Timer1Timer();
    EXPECT_EQ(Listing(), std::vector<std::string>{"1  2"});
    // A tick with nothing waiting lists nothing new and shows the same total.
    Form().Edit1->setText("x");
    Form().Timer1Timer();
    EXPECT_EQ(Listing().size(), 1u);
    EXPECT_EQ(Form().Edit1->text().toStdString(), "3");
    Send("\x04");
    Form().Timer1Timer();
    EXPECT_EQ(Listing(), (std::vector<std::string>{"1  2", "3  4"}));
}

TEST_F(RecordingTest, TickSizesFromOneByteToAFullBlockGiveTheSameRecording) {
    const std::size_t sizes[] = {1, 2, 3, 5, 64, 511, 4096, 65535, 65536};
    for (std::size_t size : sizes) {
        const std::string sent = RandomBytes(std::clamp<std::size_t>(size * 64, 4097, 200001), 9);
        testsupport::ResetAppState();
        JournalOpen();
        ::setenv("PRINTER_BENCH_COM1", m_pty.SlavePath().c_str(), 1);
        Form().Memo2->Clear();
        Form().FormCreate();
        Start();
        for (std::size_t at = 0; at < sent.size(); at += size) {
            Send(sent.substr(at, size));
            Form().Timer1Timer();
        }
        Form().Button2Click();
        EXPECT_EQ(ReadAll(m_dir.File("8.dat")), sent) << "ticks of " << size;
        EXPECT_EQ(Buffer(), sent) << "ticks of " << size;
        EXPECT_EQ(Listing(), PairsOf(sent)) << "ticks of " << size;
    }
}

TEST_F(RecordingTest, MoreThanABlockWaitingIsTakenOverSeveralTicks) {
    Start();
    const std::string sent = RandomBytes(65536 * 2 + 10, 3);
    Send(sent);
    Form().Timer1Timer();
    EXPECT_EQ(AppState.captureFill, 65536u);
    Form().Timer1Timer();
    Form().Timer1Timer();
    EXPECT_EQ(Buffer(), sent);
}

TEST_F(RecordingTest, BufferTakesUpTo16777214BytesThenTheNextBytesStopTheRecording) {
    Start();
    // As if the recording had already run that far.
    AppState.captureFill = AppState.dumpPos = 16777214 - 10;
    Send(std::string(10, '\x5A'));
    Form().Timer1Timer();
    EXPECT_EQ(AppState.captureFill, 16777214u);
    EXPECT_EQ(AppState.CaptureBuffer[16777213], 0x5A);
    EXPECT_NE(Form().Memo1->Line(Form().Memo1->LineCount() - 1), kOverflowNotice);

    Form().Timer1->start(); // the recording runs; its next bytes no longer fit
    Send("\x33");
    Form().Timer1Timer();
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_EQ(AppState.captureFill, 16777214u);
    EXPECT_EQ(AppState.CaptureBuffer[16777214], 0);
    EXPECT_EQ(Form().Edit1->text().toStdString(), "11");
    EXPECT_EQ(Form().Memo1->Line(Form().Memo1->LineCount() - 1), kOverflowNotice);
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), std::string(10, '\x5A') + "\x33");
    // The notice is the pane's alone.
    EXPECT_EQ(ReadAll(m_dir.File("Tovrel.log")).find(platform::Utf8ToCp1251(kOverflowNotice)),
              std::string::npos);
    // Halted, the file stays held until the stop.
    EXPECT_EQ(
        platform::CreateFile("8.dat", platform::Access::Read, platform::Disposition::OpenExisting),
        platform::kInvalidHandle);
    Form().Button2Click();
    EXPECT_TRUE(FreeToOpen("8.dat"));
}

TEST_F(RecordingTest, TickThatWouldReachTheBoundAppendsNothing) {
    Start();
    AppState.captureFill = AppState.dumpPos = 16777214 - 10;
    Send(std::string(11, '\x5A'));
    Form().Timer1Timer();
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_EQ(AppState.captureFill, 16777204u);
    EXPECT_EQ(AppState.CaptureBuffer[16777204], 0);
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")).size(), 11u);
}

TEST_F(RecordingTest, StopWithoutRecordingClosesALoadedFile) {
    testsupport::WriteAll("loaded.bin", "abc");
    AppState.captureFile = platform::CreateFile("loaded.bin", platform::Access::Read,
                                                platform::Disposition::OpenExisting);
    ASSERT_GT(AppState.captureFile, 0);
    Form().Button2Click();
    EXPECT_TRUE(FreeToOpen("loaded.bin"));
    Form().Button2Click(); // nothing held: nothing to close
    EXPECT_EQ(AppState.captureFile, platform::kNoHandle);
}

TEST_F(RecordingTest, StartAfterAStartRecordsIntoTheNewFile) {
    Start();
    Send("first");
    Form().Timer1Timer();
    Start();
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), "");
    Send("second");
    Form().Timer1Timer();
    Form().Button2Click();
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), "second");
    EXPECT_EQ(Buffer(), "second");
    // The listing goes on after the earlier one.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"102  105", "114  115", "115  101", "99  111",
                                                   "110  100"}));
}

TEST_F(RecordingTest, StartAfterLoadingTheCaptureFileRecordsIntoIt) {
    testsupport::WriteAll("8.dat", "old recording");
    AppState.captureFile =
        platform::CreateFile("8.dat", platform::Access::Read, platform::Disposition::OpenExisting);
    ASSERT_GT(AppState.captureFile, 0);
    Start();
    Send("new");
    Form().Timer1Timer();
    Form().Button2Click();
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), "new");
}

TEST_F(RecordingTest, WithoutAPortEveryTickShowsZero) {
    platform::CloseHandle(AppState.portHandle);
    AppState.portHandle = platform::kInvalidHandle;
    Start();
    m_pty.Write("lost");
    for (int i = 0; i < 3; ++i) {
        Form().Edit1->setText("x");
        Form().Timer1Timer();
        EXPECT_EQ(Form().Edit1->text().toStdString(), "0");
    }
    Form().Button2Click();
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), "");
}

TEST_F(RecordingTest, RunningTimerTicksOnItsOwn) {
    Form().Button1Click();
    EXPECT_TRUE(Form().Timer1->isActive());
    m_pty.Write("tick");
    EXPECT_TRUE(testsupport::WaitFor([&] { return AppState.captureFill == 4; }));
    Form().Button2Click();
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")), "tick");
    EXPECT_EQ(Form().Edit1->text().toStdString(), "4");
}

namespace {

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A recording on its own running timer, as "Начать запись" starts it.
class TimedRecording : public RecordingTest {
protected:
    // Starts a recording; after each of its ticks, afterTick(n) runs (n from 1), until it
    // returns false. Gives up after 20 seconds of ticks.
    void RunTicks(const std::function<bool(int)>& afterTick) {
        int n = 0;
        bool done = false;
        // Connected after the window's own handler: runs right after each tick.
        const auto c = QObject::connect(Form().Timer1, &QTimer::timeout, &Form(), [&] {
            if (!done) {
                done = !afterTick(++n);
            }
        });
        Form().Button1Click();
        const bool ended = testsupport::WaitFor([&] { return done; }, std::chrono::seconds(20));
        QObject::disconnect(c);
        ASSERT_TRUE(ended) << "the timer gave up ticking after " << n << " ticks";
    }
    std::uint32_t Shown() const { return Form().Edit1->text().toUInt(); }
};

} // namespace

// Bytes arrive before every tick, so each tick's total is new: the field shows the total of
// one of the last eight ticks (140 ms at 20 ms a tick), changes on at most every other tick,
// and a stop while it is behind shows the exact count.
TEST_F(TimedRecording, CounterFieldIsAtMostSevenTicksBehindAndExactAtTheStop) {
    std::vector<std::uint32_t> totals; // after each tick
    std::size_t behind = 0;
    int changes = 0;
    QObject::connect(Form().Edit1, &QLineEdit::textChanged, &Form(), [&] { ++changes; });
    bool stoppedBehind = false;
    RunTicks([&](int n) {
        totals.push_back(AppState.receivedTotal);
        std::size_t k = 0;
        while (k < totals.size() && totals[totals.size() - 1 - k] != Shown()) {
            ++k;
        }
        behind = std::max(behind, k);
        if (n >= 40 && Shown() != AppState.receivedTotal) {
            Form().Button2Click();
            stoppedBehind = true;
            return false;
        }
        Send(std::string(7, '\x55')); // the next tick's bytes
        return n < 300;
    });
    EXPECT_TRUE(stoppedBehind) << "the field was never behind";
    EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(AppState.receivedTotal));
    EXPECT_EQ(AppState.receivedTotal, 7 * (totals.size() - 1));
    EXPECT_LE(behind, 7u);
    EXPECT_LE(changes, static_cast<int>(totals.size()) / 2 + 1) << totals.size() << " ticks";
}

// A tick that brings nothing shows the total at once; while it stands still, the field is not
// drawn again.
TEST_F(TimedRecording, CounterFieldShowsAStillTotalAtOnceAndIsNotRedrawn) {
    PaintCounter counter;
    Form().Edit1->installEventFilter(&counter);
    std::vector<std::string> texts; // after each tick
    RunTicks([&](int n) {
        texts.push_back(Form().Edit1->text().toStdString());
        if (n == 3) {
            Send("abc"); // the fourth tick takes them, the fifth brings nothing
        }
        if (n == 6) {
            counter.paints = 0; // the fifth tick's text has been drawn
        }
        return n < 20;
    });
    Form().Button2Click();
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts[0], "0");
    EXPECT_EQ(texts[4], "3");
    EXPECT_EQ(texts[19], "3");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
}

// The scroll position shares the field: written last, it stays, also through the stop that
// ends a recording whose newest total the field did not show yet; the next tick of a quiet
// line shows the total again, as every tick did.
TEST_F(TimedRecording, ScrollPositionInTheCounterFieldStaysUntilTheNextTotalIsShown) {
    std::string afterScroll;
    RunTicks([&](int n) {
        if (n > 5 && Shown() != AppState.receivedTotal) { // a total is due
            Form().ScrollBar1->setValue(35);
            afterScroll = Form().Edit1->text().toStdString();
            Form().Button2Click();
            return false;
        }
        Send(std::string(5, 'x'));
        return n < 300;
    });
    EXPECT_EQ(afterScroll, "35");
    EXPECT_EQ(Form().Edit1->text().toStdString(), "35");

    std::vector<std::string> texts;
    RunTicks([&](int n) {
        if (n == 3) {
            Form().ScrollBar1->setValue(40);
        }
        texts.push_back(Form().Edit1->text().toStdString());
        return n < 4;
    });
    Form().Button2Click();
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "0", "40", "0"}));
}

// The simulated board, at line pace and flooding, into a recording whose window is blocked for
// ten seconds in the middle: nothing is lost.
class SimulatedBoard : public RecordingTest {
protected:
    // Records what the simulator started with these options sends; once blockWhen holds, the
    // window's thread is blocked for ten seconds.
    void Record(const std::vector<std::string>& options, const std::function<bool()>& blockWhen) {
        m_sim = std::make_unique<testsupport::Child>(options, m_dir.Path(),
                                                     std::map<std::string, std::string>{}, true);
        const std::string device = m_sim->FirstLine();
        ASSERT_FALSE(device.empty()) << "the simulator printed no device";
        testsupport::ResetAppState();
        ::setenv("PRINTER_BENCH_COM1", device.c_str(), 1);
        JournalOpen();
        ui::CreateForm(m_form);
        m_form->show();
        m_form->Button1Click();
        m_sim->WriteInput("\n");
        bool blocked = false;
        while (m_sim->Running()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!blocked && blockWhen()) {
                std::this_thread::sleep_for(std::chrono::seconds(10)); // the window is busy
                blocked = true;
            }
        }
        EXPECT_TRUE(blocked) << "the stream ended before the window was blocked";
        // Let the last ticks take what the line still held.
        testsupport::WaitFor([&] { return Waiting() == 0; }, std::chrono::seconds(30));
        QApplication::processEvents();
        m_form->Timer1Timer();
        m_form->Button2Click();
        m_output = m_sim->Output();
    }
    std::unique_ptr<testsupport::Child> m_sim;
    std::string m_output;
};

TEST_F(SimulatedBoard, LinePaceForSixtySecondsLosesNothing) {
    const std::uint64_t bytes = 628362; // sixty seconds of the line
    Record({PRINTER_BENCH_CLI, "simulate", "--wait-for-enter", "--seed", "5", "--bytes",
            std::to_string(bytes)},
           [start = std::chrono::steady_clock::now()] {
               return std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
           });
    EXPECT_NE(m_output.find("sent " + std::to_string(bytes) + " bytes, lost 0 bytes"),
              std::string::npos)
        << m_output;
    const auto expected = simulator::BoardModel(5).Take(bytes);
    const std::string file = ReadAll(m_dir.File("8.dat"));
    EXPECT_EQ(file.size(), bytes);
    EXPECT_TRUE(file == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(m_form->Edit1->text().toStdString(), std::to_string(bytes));
}

TEST_F(SimulatedBoard, FloodOfSixteenMebibytesLosesNothing) {
    // Just short of the bound at which the buffer stops a recording.
    const std::uint64_t bytes = 16777000;
    const std::string capture = RandomBytes(bytes, 11);
    testsupport::WriteAll(m_dir.File("capture.bin"), capture);
    Record({PRINTER_BENCH_CLI, "simulate", "--wait-for-enter", "--flood", "--file",
            m_dir.File("capture.bin")},
           [] { return AppState.captureFill > 0; });
    EXPECT_NE(m_output.find("sent " + std::to_string(bytes) + " bytes, lost 0 bytes"),
              std::string::npos)
        << m_output;
    const std::string file = ReadAll(m_dir.File("8.dat"));
    EXPECT_EQ(file.size(), bytes);
    EXPECT_TRUE(file == capture);
    EXPECT_TRUE(Buffer() == capture);
}
