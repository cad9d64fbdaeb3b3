// A recording that loses its disk or its board: what it kept, and what the journal pane says.
#include "support/RecordingFixture.h"
#include "support/SmallDisk.h"

#include <QApplication>
#include <QLineEdit>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using testsupport::RandomBytes;
using testsupport::ReadAll;
using testsupport::ReadFailureLine;
using testsupport::RecordingTest;
using testsupport::WriteFailureLine;

namespace {

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class LostDisk : public RecordingTest {};
class LostBoard : public RecordingTest {};

} // namespace

TEST_F(LostDisk, AFullDiskThatFreesUpLeavesTheFileTheStreamsFirstBytes) {
    testsupport::SmallDisk disk(m_dir.File("disk"), 1 << 20);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    ASSERT_EQ(::chdir(disk.Path().c_str()), 0); // "8.dat" goes where the working directory is
    const std::string logBefore = ReadAll(m_dir.File("Tovrel.log"));
    const std::string sent = RandomBytes(150000, 21);
    Start();
    ::chdir(m_dir.Path().c_str());
    Send(sent.substr(0, 40000));
    Form().Timer1Timer();
    disk.FillLeaving(65536);
    Send(sent.substr(40000, 60000)); // fits
    Form().Timer1Timer();
    Send(sent.substr(100000, 30000)); // fills the disk part way
    Form().Timer1Timer();
    disk.Free();
    Send(sent.substr(130000)); // there is room again
    Form().Timer1Timer();
    Form().Button2Click();

    const std::string file = ReadAll(disk.File("8.dat"));
    EXPECT_GE(file.size(), 100000u);
    EXPECT_LT(file.size(), 130000u);
    EXPECT_TRUE(file == sent.substr(0, file.size())) << "the file is not the stream's start";
    EXPECT_EQ(Count(JournalPane(), WriteFailureLine(ENOSPC)), 1u);
    // The buffer, the listing and the counter go on as usual; the journal file is as it was.
    EXPECT_TRUE(Buffer() == sent);
    EXPECT_EQ(Listing().size(), sent.size() / 2);
    EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(sent.size()));
    EXPECT_EQ(ReadAll(m_dir.File("Tovrel.log")), logBefore);
}

TEST_F(LostBoard, ABoardThatGoesMidRecordingIsShownOnceARecording) {
    // The simulated board on its own pseudo-terminal, which goes with it.
    testsupport::Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "3"}, m_dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "the simulator printed no device";
    m_form.reset();
    testsupport::ResetAppState();
    ::setenv("PRINTER_BENCH_COM1", device.c_str(), 1);
    JournalOpen();
    ui::CreateForm(m_form);
    m_form->show();
    const auto paneBefore = JournalPane();
    const std::string logBefore = ReadAll(m_dir.File("Tovrel.log"));

    Form().Button1Click(); // the timer ticks on its own
    ASSERT_TRUE(testsupport::WaitFor([] { return AppState.captureFill > 500; }))
        << "nothing arrived from the simulated board";
    sim.Signal(SIGKILL);
    ASSERT_NE(sim.Wait(), -1);
    const std::string notice = ReadFailureLine(EIO);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Count(JournalPane(), notice) == 1; }))
        << "the board's loss was not shown";
    for (int i = 0; i < 20; ++i) { // the recording goes on, with nothing more arriving
        Form().Timer1Timer();
    }
    EXPECT_TRUE(Form().Timer1->isActive());
    const std::uint32_t received = AppState.receivedTotal;
    Form().Button2Click();

    auto expected = paneBefore;
    expected.push_back(notice);
    EXPECT_EQ(JournalPane(), expected);
    EXPECT_EQ(ReadAll(m_dir.File("Tovrel.log")), logBefore);
    EXPECT_EQ(ReadAll(m_dir.File("8.dat")).size(), received);
    EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(received));

    // The next recording on the lost line says so once again.
    Start();
    for (int i = 0; i < 5; ++i) {
        Form().Timer1Timer();
    }
    Form().Button2Click();
    expected.push_back(notice);
    EXPECT_EQ(JournalPane(), expected);
}

TEST_F(LostBoard, APortThatNeverOpenedShowsNothing) {
    m_form.reset();
    testsupport::ResetAppState();
    ::setenv("PRINTER_BENCH_COM1", m_dir.File("no-such-tty").c_str(), 1);
    JournalOpen();
    ui::CreateForm(m_form);
    const auto paneBefore = JournalPane();
    Start();
    Form().Timer1Timer();
    Form().Button2Click();
    EXPECT_EQ(JournalPane(), paneBefore);
}
