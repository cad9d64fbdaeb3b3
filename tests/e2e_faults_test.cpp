// The real window under Xvfb when the bench goes wrong: the board goes mid-recording, and a
// load that leaves the scroll position where it was.
#include "simulator/BoardModel.h"
#include "support/EndToEnd.h"

#include <QImage>

#include <sys/wait.h>

using namespace testsupport;

namespace {

// Closes the window as its close button does and waits for the program's end.
void Close(Xserver& x, Child& app, const std::string& window) {
    x.CloseRequest(std::stoul(window));
    const int status = app.Wait(30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << app.Output();
}

} // namespace

TEST_F(EndToEnd, TheBoardGoneMidRecordingIsShownOnceInTheJournalPaneOnly) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "4"}, dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "the simulator printed no device";
    ASSERT_TRUE(StartWindow(dir.Path(), device)) << m_app->Output();
    Child& app = *m_app;
    const std::string mainWindow = m_window;

    Click(391 + 45, 8 + 12); // "Начать запись"
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("8.dat")).size() > 2000; }))
        << "nothing was recorded";
    const std::string log = ReadAll(dir.File("Tovrel.log"));
    sim.Signal(SIGKILL); // the board goes, as a pulled adapter does
    ASSERT_NE(sim.Wait(), -1);
    const std::string notice = "Ошибка чтения порта COM1 err:";
    std::string pane;
    ASSERT_TRUE(WaitFor([&] {
        Click(100, 50); // into the journal pane: select all, copy
        Xdotool({"key", "ctrl+a"});
        Xdotool({"key", "ctrl+c"});
        pane = Clipboard();
        return pane.find(notice) != std::string::npos;
    })) << pane;
    // Ticks go on; the notice stays one.
    std::this_thread::sleep_for(500ms);
    Xdotool({"key", "ctrl+c"});
    pane = Clipboard();
    EXPECT_EQ(pane.find(notice), pane.rfind(notice)) << pane;
    EXPECT_EQ(ReadAll(dir.File("Tovrel.log")), log) << "the notice reached the journal file";
    Click(391 + 45, 39 + 12); // "Стоп запись"
    Close(*m_x, app, mainWindow);
}

TEST_F(EndToEnd, ALoadThatLeavesThePositionShowsTheNewCapture) {
    TempDir dir;
    for (const char* name : {"a.bin", "b.bin"}) {
        const auto bytes = simulator::BoardModel(name[0] == 'a' ? 2 : 3).Take(5000);
        WriteAll(dir.File(name), std::string(bytes.begin(), bytes.end()));
    }
    ASSERT_TRUE(StartWindow(dir.Path(), dir.File("no-board"))) << m_app->Output();
    Child& app = *m_app;
    const std::string mainWindow = m_window;
    // Two captures of one length, so the second load leaves the position at 0.
    ASSERT_TRUE(LoadThroughTheDialog(app, mainWindow, dir.File("a.bin")));
    ASSERT_TRUE(LoadThroughTheDialog(app, mainWindow, dir.File("b.bin")));
    ASSERT_TRUE(WaitFor([&] {
        return JournalTexts(dir.File("Tovrel.log")).size() >= 12; // both loads' three lines
    }));

    const auto rendered = RunTool({PRINTER_BENCH_CLI, "render", dir.File("b.bin"), "--position",
                                   "0", "-o", dir.File("b.png")});
    ASSERT_EQ(rendered.exit, 0) << rendered.err;
    const QImage reference =
        QImage(QString::fromStdString(dir.File("b.png"))).convertToFormat(QImage::Format_RGB32);
    // The diagram's band, below the controls: the window's pixels are the reference picture's.
    auto differs = [&](const QImage& shot) {
        for (int y = 180; y < 560; ++y)
            for (int x = 0; x < 1024; ++x)
                if ((shot.pixel(x, y + m_dy) & 0xffffff) != (reference.pixel(x, y) & 0xffffff))
                    return QPoint(x, y);
        return QPoint(-1, -1);
    };
    QImage shot;
    EXPECT_TRUE(WaitFor([&] {
        shot = m_x->Screenshot();
        return differs(shot) == QPoint(-1, -1);
    }, 10s)) << "the window differs from b.bin's picture at " << differs(shot).x() << ","
             << differs(shot).y();
    Shoot("load-unchanged.png", shot);
    Close(*m_x, app, mainWindow);
}
