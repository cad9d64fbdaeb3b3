// The operator's window as a production line uses it: Xvfb, three simulated boards on three
// fixtures, the real printer-bench-station, serials typed as a scanner types them (xdotool),
// and what the operator sees read back from the screen: each panel's colour at its centre, the
// tally in the window's title. The results are the terminal station's for the same boards.
#include "results/Store.h"

#include "support/EndToEnd.h"
#include "support/PgServer.h"
#include "support/SmallDisk.h"

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

using namespace testsupport;

namespace {

constexpr const char* kProfile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";
// Boards play faster than the line's pace: verdicts count samples, not seconds.
constexpr const char* kRate = "100000";

const QRgb kGreen = 0x00963c; // ГОДЕН
const QRgb kRed = 0xcd1414;   // БРАК
const QRgb kAmber = 0xffb000; // НЕ ОЦЕНЕНО
const QRgb kFace = 0xf0f0f0;

QRgb ColourOf(const std::string& fault) {
    if (fault == "good") {
        return kGreen;
    }
    if (fault == "dead" || fault == "cut") {
        return kAmber;
    }
    return kRed;
}

// The colour most of a square at a point holds, whatever line of text passes there.
QRgb MostAround(const QImage& image, QPoint at) {
    std::map<QRgb, int> count;
    for (int dy = -20; dy <= 20; ++dy) {
        for (int dx = -20; dx <= 20; ++dx) {
            ++count[image.pixel(at + QPoint(dx, dy)) & 0xffffff];
        }
    }
    return std::max_element(count.begin(), count.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

// One board at a fixture: its serial number and what the simulated board does.
struct Board {
    std::string serial;
    std::string fault;
};

std::string BoardList(const std::vector<Board>& boards) {
    std::string list;
    for (const Board& b : boards) {
        list += (list.empty() ? "" : ",") + b.fault;
    }
    return list;
}

// An attempt's row as both stations must give it: everything but what names the process, the
// moment and the device, and each check's status. Where a failed board's run ended is the
// line's timing (what the line still held when the verdict was known), so what a FAIL's checks
// after its first failure say is not compared; the first failing check and its place, the
// failure Pareto's, are.
std::string Comparable(const results::Attempt& a) {
    std::string text = a.serialNumber + " #" + std::to_string(a.attempt) + " " +
                       std::string(results::OutcomeName(a.outcome)) + " " +
                       a.reason.value_or("-") + " " + a.stationId + " " + a.operatorName + " " +
                       a.profileSha256 + " " + a.capturePath + "\n  ";
    const results::CheckRow* first = nullptr;
    for (const results::CheckRow& c : a.checks) {
        if (a.outcome != results::Outcome::Fail) {
            text += c.status.substr(0, 1);
        }
        const auto after = [](const results::CheckRow& x, const results::CheckRow& y) {
            return x.sample.value_or(INT64_MAX) != y.sample.value_or(INT64_MAX)
                       ? x.sample.value_or(INT64_MAX) > y.sample.value_or(INT64_MAX)
                       : x.seq > y.seq;
        };
        if (c.status == "FAIL" && (first == nullptr || after(*first, c))) {
            first = &c;
        }
    }
    if (first != nullptr) {
        text += "\n  first failing: " + first->name + " at " +
                (first->sample ? std::to_string(*first->sample) : "-");
    }
    return text + "\n";
}

std::string Rows(const std::string& database, const std::vector<std::string>& serials) {
    std::string error;
    auto store = results::OpenStore(database, results::Access::Read, &error);
    if (!store) {
        return "cannot open " + database + ": " + error;
    }
    std::string text;
    for (const std::string& serial : serials) {
        auto attempts = store->Attempts(serial, &error);
        if (!attempts) {
            return "cannot read " + database + ": " + error;
        }
        for (const auto& a : *attempts) {
            text += Comparable(a);
        }
    }
    return text;
}

class StationEndToEnd : public EndToEnd {
protected:
    // The simulated boards of one fixture, in turn, one a port opening.
    std::string Simulate(const std::vector<Board>& boards, const std::string& rate = kRate) {
        m_sims.push_back(std::make_unique<Child>(
            std::vector<std::string>{PRINTER_BENCH_CLI, "simulate", "--boards", BoardList(boards),
                                     "--rate", rate},
            m_dir.Path(), std::map<std::string, std::string>{}, true));
        return m_sims.back()->FirstLine();
    }
    bool StartStation(const std::vector<std::string>& devices, std::vector<std::string> extra = {},
                      const std::map<std::string, std::string>& more = {}) {
        std::vector<std::string> args = {PRINTER_BENCH_STATION, "--profile", kProfile,
                                         "--runs", m_runs, "--station", "line-1",
                                         "--operator", "ivanova", "--no-beep",
                                         "--start-timeout", "2"};
        for (const auto& d : devices) {
            args.push_back("--device");
            args.push_back(d);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        auto env = Env();
        env["QT_QPA_PLATFORM"] = "xcb";
        env.insert(more.begin(), more.end());
        m_app = std::make_unique<Child>(args, m_dir.Path(), env, true);
        const bool shown = WaitFor([&] {
            auto w = Windows(m_app->Pid());
            if (!w.empty())
                m_window = w.front();
            return !w.empty() && m_app->Catches(SIGTERM);
        });
        if (!shown) {
            return false;
        }
        std::this_thread::sleep_for(500ms);
        Xdotool({"windowfocus", "--sync", m_window});
        return true;
    }
    // A scanner at fixture n: the keyboard to its panel, the serial's characters, Enter.
    void Scan(int fixture, const std::string& serial) {
        Xdotool({"key", "alt+" + std::to_string(fixture)});
        Xdotool({"type", "--delay", "8", serial});
        Xdotool({"key", "Return"});
    }
    std::string Title() {
        std::string t = Xdotool({"getwindowname", m_window});
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    }
    // The panels on the screen: along the first row that crosses each of them through its
    // own colour (not through a field or a line of text), and up and down its left margin.
    std::vector<QRect> Panels(const QImage& shot, int count) {
        for (int y = 5; y < shot.height() / 2; y += 3) {
            std::vector<QRect> panels;
            for (int x = 0; x < shot.width();) {
                const QRgb colour = shot.pixel(x, y) & 0xffffff;
                int end = x;
                while (end < shot.width() && (shot.pixel(end, y) & 0xffffff) == colour)
                    ++end;
                if (end - x >= 150 && (colour == kGreen || colour == kRed || colour == kAmber)) {
                    int top = y, bottom = y;
                    while (top > 0 && (shot.pixel(x + 2, top - 1) & 0xffffff) == colour)
                        --top;
                    while (bottom + 1 < shot.height() &&
                           (shot.pixel(x + 2, bottom + 1) & 0xffffff) == colour)
                        ++bottom;
                    if (bottom - top >= 150) // a panel, not the banner above them
                        panels.push_back(QRect(QPoint(x, top), QPoint(end - 1, bottom)));
                }
                x = end;
            }
            if (static_cast<int>(panels.size()) == count)
                return panels;
        }
        return {};
    }
    // Waits until each panel shows its colour at its centre; the colours last seen, in order.
    bool PanelsShow(const std::vector<QRgb>& colours, int attempts, std::vector<QRgb>* seen,
                    QImage* shot, std::chrono::milliseconds timeout = 30s) {
        const std::string tested = "Проверено: " + std::to_string(attempts) + " ";
        return WaitFor(
            [&] {
                if (Title().find(tested) == std::string::npos)
                    return false;
                *shot = m_x->Screenshot();
                const auto panels = Panels(*shot, static_cast<int>(colours.size()));
                seen->clear();
                for (const QRect& p : panels)
                    seen->push_back(MostAround(*shot, p.center()));
                return *seen == colours;
            },
            timeout);
    }

    // The guide's picture of the window: all of it, the attempts' list too.
    void ShootWindow(const std::string& name, const QImage& shot) {
        if (const char* dir = std::getenv("PRINTER_BENCH_SCREENSHOTS"); dir != nullptr && *dir) {
            shot.copy(0, 0, 1024, 700).save(QString::fromStdString(std::string(dir) + "/" + name));
        }
    }

    TempDir m_dir;
    std::string m_runs = m_dir.File("runs");
    std::vector<std::unique_ptr<Child>> m_sims;
};

std::string Hex(const std::vector<QRgb>& colours) {
    std::string s;
    for (QRgb c : colours) {
        char b[16];
        std::snprintf(b, sizeof b, "%06x ", c);
        s += b;
    }
    return s;
}

} // namespace

TEST_F(StationEndToEnd, AShiftOfTwelveBoardsOnThreeFixturesShowsEachVerdictAndStoresWhatTheTerminalStationStores) {
    // Four rounds of three boards: every fault, re-tests of three serial numbers.
    const std::vector<std::vector<Board>> fixtures = {
        {{"PB-0001", "good"}, {"PB-0004", "missing-step"}, {"PB-0007", "dead"}, {"PB-0007", "good"}},
        {{"PB-0002", "stuck-carriage"}, {"PB-0005", "good"}, {"PB-0008", "late-feed"},
         {"PB-0002", "good"}},
        {{"PB-0003", "no-sensor-power"}, {"PB-0006", "cut"}, {"PB-0003", "good"},
         {"PB-0009", "good"}},
    };
    std::vector<std::string> devices;
    for (const auto& boards : fixtures) {
        devices.push_back(Simulate(boards));
        ASSERT_FALSE(devices.back().empty()) << m_sims.back()->Output();
    }
    ASSERT_TRUE(StartStation(devices)) << m_app->Output();
    QImage shot;
    for (std::size_t round = 0; round < 4; ++round) {
        std::vector<QRgb> want;
        for (int f = 0; f < 3; ++f) {
            Scan(f + 1, fixtures[f][round].serial);
            want.push_back(ColourOf(fixtures[f][round].fault));
        }
        std::vector<QRgb> seen;
        const bool shown = PanelsShow(want, 3 * static_cast<int>(round + 1), &seen, &shot);
        if (!shown) {
            ShootWindow("station-failed.png", shot);
        }
        ASSERT_TRUE(shown)
            << "round " << round << ": the panels show " << Hex(seen) << "for " << Hex(want)
            << "; the title: " << Title()
            << "\n"
            << m_app->Output();
        if (round == 2) { // the three verdicts side by side, for the guide
            ShootWindow("station.png", shot);
        }
    }
    EXPECT_TRUE(WaitFor([&] {
        return Title() == "Станция проверки плат — Проверено: 12 Годных: 6 Брак: 4 Не оценено: 2 "
                          "Выход с первого раза: 33,3 %";
    })) << Title();

    // F10 ends the shift: every attempt stored, status 0.
    Xdotool({"key", "F10"});
    const int status = m_app->Wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << m_app->Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << m_app->Output();

    // The terminal station, one process a fixture, given the same boards and serial numbers.
    TempDir terminal;
    std::vector<std::string> serials;
    for (const auto& boards : fixtures) {
        Child sim({PRINTER_BENCH_CLI, "simulate", "--boards", BoardList(boards), "--rate", kRate},
                  terminal.Path(), {}, true);
        const std::string device = sim.FirstLine();
        std::string input;
        for (const Board& b : boards) {
            input += b.serial + "\n";
            if (std::find(serials.begin(), serials.end(), b.serial) == serials.end())
                serials.push_back(b.serial);
        }
        const auto ran = RunTool({PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device",
                                  device, "--runs", terminal.File("runs"), "--station", "line-1",
                                  "--operator", "ivanova", "--start-timeout", "2"},
                                 {.cwd = terminal.Path(), .input = input, .timeout = 60s});
        ASSERT_EQ(ran.exit, 0) << ran.out << ran.err;
    }
    std::sort(serials.begin(), serials.end());
    const std::string window = Rows(m_dir.File("runs/results.sqlite"), serials);
    const std::string cli = Rows(terminal.File("runs/results.sqlite"), serials);
    EXPECT_EQ(window, cli);
    EXPECT_EQ(std::count(window.begin(), window.end(), '#'), 12) << window;
    // Each attempt's folder holds its files.
    for (const std::string& serial : serials) {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("runs/" + serial))) {
            for (const char* file : {"capture.dat", "verdict.json", "junit.xml", "report.html"}) {
                EXPECT_TRUE(Exists(entry.path().string() + "/" + file)) << entry.path() << file;
            }
        }
    }
}

TEST_F(StationEndToEnd, AFullDatabaseAFullDiskAndABoardPulledMidRunAreSaidInTheirPanelsAndTheOthersGoOn) {
    SmallDisk runsDisk(m_dir.File("runs"), 8 << 20);
    SmallDisk dbDisk(m_dir.File("db"), 4 << 20);
    if (!runsDisk.Mounted() || !dbDisk.Mounted())
        GTEST_SKIP() << runsDisk.Why() << dbDisk.Why();
    const std::string database = dbDisk.File("results.sqlite");
    // Fixture 1's boards play at the line's pace: the second is pulled while it runs.
    const std::string one = Simulate({{"", "good"}, {"", "good"}}, "10472");
    const std::string two = Simulate({{"", "good"}, {"", "good"}});
    const std::string three = Simulate({{"", "good"}, {"", "good"}});
    ASSERT_TRUE(StartStation({one, two, three}, {"--results", database})) << m_app->Output();
    QImage shot;

    // The database's disk full: fixture 3's attempt cannot be stored; its panel says so, the
    // banner too, and its files stay in their folder.
    dbDisk.FillLeaving(0);
    Scan(3, "PB-DB");
    EXPECT_TRUE(WaitFor([&] { return Exists(m_runs + "/PB-DB/001/report.html"); }, 20s));
    EXPECT_TRUE(WaitFor(
        [&] {
            shot = m_x->Screenshot();
            return MostAround(shot, {512, 28}) == kRed; // the banner, above the panels
        },
        20s))
        << m_app->Output();
    dbDisk.Free();

    // The runs folder's disk full: fixture 2's capture cannot be written; its panel says so.
    runsDisk.FillLeaving(0);
    Scan(2, "PB-DISK");
    std::this_thread::sleep_for(3s);
    runsDisk.Free();

    // Fixture 1 goes on: a good board stored, then a board pulled while it runs.
    Scan(1, "PB-GOOD");
    std::string error;
    EXPECT_TRUE(WaitFor(
        [&] {
            auto store = results::OpenStore(database, results::Access::Read, &error);
            return store && store->LastAttempt("PB-GOOD", &error).value_or(0) == 1;
        },
        30s))
        << error << m_app->Output();
    Scan(1, "PB-PULLED");
    EXPECT_TRUE(WaitFor([&] { return Exists(m_runs + "/PB-PULLED/001/capture.dat") &&
                                     ReadAll(m_runs + "/PB-PULLED/001/capture.dat").size() > 5000; },
                        20s));
    m_sims[0]->Signal(SIGKILL); // the board's cable pulled: the line hangs up
    EXPECT_TRUE(WaitFor(
        [&] {
            auto store = results::OpenStore(database, results::Access::Read, &error);
            if (!store)
                return false;
            auto attempts = store->Attempts("PB-PULLED", &error);
            return attempts && attempts->size() == 1;
        },
        20s))
        << error << m_app->Output();
    auto store = results::OpenStore(database, results::Access::Read, &error);
    ASSERT_TRUE(store) << error;
    const auto pulled = store->Attempts("PB-PULLED", &error);
    ASSERT_TRUE(pulled && pulled->size() == 1) << error;
    EXPECT_EQ(pulled->front().outcome, results::Outcome::Error);
    EXPECT_TRUE(pulled->front().reason.has_value());
    // Every byte the board sent before it went is kept, and counted in its row.
    EXPECT_EQ(static_cast<std::size_t>(pulled->front().captureBytes),
              ReadAll(m_runs + "/PB-PULLED/001/capture.dat").size());
    EXPECT_TRUE(WaitFor([&] {
        shot = m_x->Screenshot();
        const auto panels = Panels(shot, 1);
        return panels.size() == 1 && MostAround(shot, panels[0].center()) == kAmber;
    })) << "fixture 1 does not show НЕ ОЦЕНЕНО for the board pulled";
    ShootWindow("station-faults.png", shot);
    // Neither the unstored attempt nor the unwritten one is in the database as stored.
    EXPECT_EQ(store->LastAttempt("PB-DB", &error).value_or(-1), 0) << error;
    EXPECT_EQ(store->LastAttempt("PB-DISK", &error).value_or(-1), 0) << error;

    // The shift ends with the status that says an attempt could not be stored.
    Xdotool({"key", "F10"});
    const int status = m_app->Wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << m_app->Output();
    EXPECT_EQ(WEXITSTATUS(status), 1) << m_app->Output();
}

TEST_F(StationEndToEnd, TheDatabaseServerStoppedIsABannerWhileTheBoardsGoOnIntoTheQueueAndNothingIsLost) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    const std::string url = server.CreateDatabase("line");
    std::vector<std::string> devices;
    for (int f = 0; f < 3; ++f) {
        devices.push_back(Simulate({{"", "good"}, {"", "good"}, {"", "good"}}));
        ASSERT_FALSE(devices.back().empty()) << m_sims.back()->Output();
    }
    ASSERT_TRUE(StartStation(devices, {"--results", url}, server.Env())) << m_app->Output();
    QImage shot;
    std::vector<QRgb> seen;
    const std::vector<QRgb> good = {kGreen, kGreen, kGreen};
    auto round = [&](int r) {
        for (int f = 1; f <= 3; ++f) {
            Scan(f, "PB-" + std::to_string(r) + std::to_string(f));
        }
        return PanelsShow(good, 3 * r, &seen, &shot);
    };
    auto banner = [&] { return MostAround(m_x->Screenshot(), {512, 28}); };
    ASSERT_TRUE(round(1)) << Hex(seen) << Title() << m_app->Output();
    EXPECT_NE(banner(), kAmber);

    // The server stopped: every board is still judged and shown, its row kept in the queue,
    // and the banner says so.
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(round(2)) << Hex(seen) << Title() << m_app->Output();
    EXPECT_TRUE(WaitFor([&] { return banner() == kAmber; })) << m_app->Output();
    Shoot("station-queue.png", m_x->Screenshot());

    // Back: the queue is delivered with the next attempts, and the banner goes.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(round(3)) << Hex(seen) << Title() << m_app->Output();
    EXPECT_TRUE(WaitFor([&] { return banner() != kAmber; }, 20s)) << m_app->Output();

    Xdotool({"key", "F10"});
    const int status = m_app->Wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << m_app->Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << m_app->Output();
    EXPECT_EQ(server.Psql("SELECT count(*), count(DISTINCT uuid) FROM uut_result", "line").out,
              "9|9\n");
}
