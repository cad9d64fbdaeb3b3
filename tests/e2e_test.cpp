// The real window, as a technician uses it: Xvfb, the simulated board, the real printer-bench
// binary, driven with synthetic input through xdotool and checked as a user would see it.
#include "simulator/BoardModel.h"

#include "support/EndToEnd.h"

#include <sys/wait.h>

using namespace testsupport;

TEST_F(EndToEnd, RecordLoadAnalyzeScrollAndClose) {
    TempDir dir;
    const std::uint64_t bytes = 40000; // about four seconds of the line
    Child sim({PRINTER_BENCH_CLI, "simulate", "--wait-for-enter", "--seed", "9", "--bytes",
               std::to_string(bytes)},
              dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "the simulator printed no device";

    ASSERT_TRUE(StartWindow(dir.Path(), device)) << m_app->Output();
    Child& app = *m_app;
    const std::string mainWindow = m_window;

    // Record.
    Click(391 + 45, 8 + 12); // "Начать запись"
    sim.WriteInput("\n");
    ASSERT_NE(sim.Wait(60s), -1) << sim.Output() << app.Output();
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("8.dat")).size() == bytes; }, 20s));
    Click(527 + 37, 137 + 12); // "Показать": the pair listing
    Shoot("recording.png", m_x->Screenshot());
    Click(391 + 45, 39 + 12); // "Стоп запись"
    EXPECT_NE(sim.Output().find("sent " + std::to_string(bytes) + " bytes, lost 0 bytes"),
              std::string::npos)
        << sim.Output();
    const auto expected = simulator::BoardModel(9).Take(bytes);
    const std::string recorded = ReadAll(dir.File("8.dat"));
    ASSERT_TRUE(recorded == std::string(expected.begin(), expected.end()));

    // Load "8.dat" through the file dialog, typing its path.
    ASSERT_TRUE(LoadThroughTheDialog(app, mainWindow, dir.File("8.dat")));
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = JournalLines(ReadAll(dir.File("Tovrel.log")));
        return lines.size() >= 9 && JournalText(lines.back()) == std::to_string(bytes);
    })) << "the load did not happen";

    // Analyze, and read the report the way a user takes it out: select all, copy.
    Click(8 + 37, 137 + 12); // "Анализатор"
    Click(300, 300);         // into the report pane
    Xdotool({"key", "ctrl+a"});
    Xdotool({"key", "ctrl+c"});
    const auto analyzed = testsupport::RunTool({PRINTER_BENCH_CLI, "analyze", dir.File("8.dat")});
    ASSERT_EQ(analyzed.exit, 0) << analyzed.err;
    const std::string report = analyzed.out;
    std::string copied;
    EXPECT_TRUE(WaitFor([&] {
        copied = Clipboard();
        return copied + "\n" == report;
    })) << copied.size()
        << " vs " << report.size();

    // Drag the scroll bar's thumb from its left end.
    const int barY = 111 + 8 + m_dy;
    Xdotool({"mousemove", "--sync", std::to_string(8 + 17 + 4), std::to_string(barY)});
    Xdotool({"mousedown", "1"});
    for (int x = 60; x <= 450; x += 65) { // into a stretch where the carriage moves
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(barY)});
    }
    Xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    Shoot("window.png", m_x->Screenshot());
    Click(450 + 37, 137 + 12); // "Скрыть": the whole diagram in view

    // The diagram's pixels, read back into samples: the level at the middle of each column;
    // no sample when a column shows both levels or neither.
    auto decode = [&](const QImage& shot, std::string* drawn) {
        drawn->clear();
        for (int i = 0; i < 314; ++i) {
            std::uint8_t sample = 0;
            for (int b = 0; b < 8; ++b) {
                const int base = m_dy + 600 - 100 - 40 * b;
                const bool high = Black(shot, 20 + 3 * i + 1, base - 20);
                const bool low = Black(shot, 20 + 3 * i + 1, base);
                if (high == low)
                    return false;
                sample |= static_cast<std::uint8_t>(high << b);
            }
            drawn->push_back(static_cast<char>(sample));
        }
        return true;
    };
    QImage shot;
    std::string drawn;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_x->Screenshot();
        return decode(shot, &drawn);
    })) << "no whole diagram on the screen";
    Shoot("diagram.png", shot);
    const auto at = recorded.find(drawn);
    ASSERT_NE(at, std::string::npos) << "the diagram shows no run of the capture";
    EXPECT_GT(at, 0u) << "the drag did not move the view";

    // Close the window as its close button does.
    m_x->CloseRequest(std::stoul(mainWindow));
    const int status = app.Wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << app.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto texts = JournalTexts(dir.File("Tovrel.log"));
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0], "Журнал начат. Запуск программы.");
    EXPECT_EQ(texts[1], "Открытие файла последовательного порта");
    EXPECT_EQ(texts[2].rfind("Параметры порта заменены", 0), 0u);
    EXPECT_EQ(texts[3], "115200");
    EXPECT_EQ(texts[4], "0");
    EXPECT_EQ(texts[5], "Буфер приема увеличен");
    EXPECT_EQ(texts[6].rfind("Открыл файл", 0), 0u);
    EXPECT_EQ(texts[7], std::to_string(bytes));
    EXPECT_EQ(texts[8], std::to_string(bytes));
    EXPECT_EQ(texts[9], "Программа завершена. Журнал закрыт.");
}
