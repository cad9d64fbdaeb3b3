// The operator's window on the offscreen platform: what each panel shows for the states its
// fixture's engine reports, and what the operator's keys ask.
#include "station_ui/Panel.h"
#include "station_ui/StationWindow.h"
#include "ui/Font.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

using namespace station_ui;

namespace {

const QStringList kThree = {"/dev/pts/11", "/dev/pts/12", "/dev/pts/13"};

// The window as the operator has it, shown and given the keyboard.
struct ShownWindow {
    explicit ShownWindow(const QStringList& devices = kThree, QSize size = {1024, 700})
        : window(devices) {
        ui::UseWindowFont();
        window.SetBeep([this] { ++beeps; });
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    StationWindow window;
    int beeps = 0;
};

PanelState Judged(Verdict verdict) {
    PanelState s;
    s.step = Step::Verdict;
    s.verdict = verdict;
    s.serial = "PB-000017";
    s.attempt = 2;
    s.progress = {2.5, 26182, 9, 9};
    s.report = "/tmp/runs/PB-000017/002/report.html";
    if (verdict == Verdict::Fail) {
        s.failed = {{"event 4: carriage moving", "expected within 0.1 s to 0.3 s; found none",
                     "sample 3473 (0.332 s)"}};
    }
    if (verdict == Verdict::NotJudged) {
        s.reason = "no board: not one byte arrived in 5 s";
    }
    return s;
}

// The colour most of a small square at a point holds: the panel's own, whatever letter
// passes there.
QRgb MostAround(const QImage& image, QPoint at) {
    std::map<QRgb, int> count;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) {
            ++count[image.pixel(at + QPoint(dx, dy)) & 0xffffff];
        }
    }
    return std::max_element(count.begin(), count.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

void Save(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("PRINTER_BENCH_SCREENSHOTS"); dir != nullptr && *dir) {
        w.grab().save(QString::fromUtf8(dir) + "/" + name);
    }
}

} // namespace

TEST(StationWindow, EachVerdictFillsItsPanelInItsColourWithAWordAFifthOfThePanelsHeight) {
    const struct {
        Verdict verdict;
        const char* word;
        QColor colour;
    } cases[] = {{Verdict::Pass, "ГОДЕН", kPassColour},
                 {Verdict::Fail, "БРАК", kFailColour},
                 {Verdict::NotJudged, "НЕ ОЦЕНЕНО", kNotJudgedColour}};
    // The three side by side, on a small screen and a large one.
    for (QSize size : {QSize(1024, 700), QSize(1920, 1080)}) {
        ShownWindow shown(kThree, size);
        for (int i = 0; i < 3; ++i) {
            shown.window.Update(i + 1, Judged(cases[i].verdict));
        }
        QApplication::processEvents();
        Save(shown.window, "station-verdicts.png");
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(cases[i].word);
            Panel* panel = shown.window.PanelAt(i + 1);
            EXPECT_EQ(panel->Word()->Word(), QString::fromUtf8(cases[i].word));
            EXPECT_TRUE(panel->Word()->isVisible());
            EXPECT_GE(panel->Word()->height() * 5, panel->height());
            EXPECT_GE(panel->Word()->PixelSize() * 5, panel->height());
            const QImage image = panel->grab().toImage();
            EXPECT_EQ(MostAround(image, image.rect().center()), cases[i].colour.rgb() & 0xffffff);
            // The word is drawn inside its place: ink in it, none down its edges.
            const QImage word = panel->Word()->grab().toImage();
            const QRgb back = cases[i].colour.rgb() & 0xffffff;
            int ink = 0;
            for (int y = 0; y < word.height(); ++y) {
                for (int x = 0; x < word.width(); ++x) {
                    ink += (word.pixel(x, y) & 0xffffff) != back;
                }
                EXPECT_EQ(word.pixel(0, y) & 0xffffff, back);
                EXPECT_EQ(word.pixel(word.width() - 1, y) & 0xffffff, back);
            }
            EXPECT_GT(ink, word.width() * word.height() / 20);
        }
        const Panel* failed = shown.window.PanelAt(2);
        EXPECT_TRUE(failed->ChecksLabel()->text().contains("event 4: carriage moving"));
        EXPECT_TRUE(failed->ChecksLabel()->text().contains("sample 3473 (0.332 s)"));
        // Past three failures the rest are left to the page.
        PanelState many = Judged(Verdict::Fail);
        for (int k = 0; k < 4; ++k) {
            many.failed.push_back({"rule " + std::to_string(k), "expected a; found b", ""});
        }
        shown.window.Update(2, many);
        EXPECT_TRUE(failed->ChecksLabel()->text().contains("rule 1"));
        EXPECT_FALSE(failed->ChecksLabel()->text().contains("rule 2"));
        EXPECT_TRUE(failed->ChecksLabel()->text().contains(QString::fromUtf8("и ещё 2")));
        const Panel* notJudged = shown.window.PanelAt(3);
        EXPECT_TRUE(notJudged->ReasonLabel()->text().contains("no board: not one byte arrived"));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(shown.window.PanelAt(i)->ReportButton()->isVisible());
        }
    }
}

TEST(StationWindow, EachStepSaysWhatTheOperatorDoesAndTheRunShowsItsProgress) {
    ShownWindow shown;
    Panel* panel = shown.window.PanelAt(1);
    EXPECT_EQ(panel->StepLabel()->text(), QString::fromUtf8("Введите номер платы"));
    EXPECT_TRUE(panel->SerialField()->hasFocus());
    PanelState s;
    s.step = Step::Power;
    s.serial = "PB-1";
    s.attempt = 1;
    shown.window.Update(1, s);
    EXPECT_EQ(panel->StepLabel()->text(), QString::fromUtf8("Включите питание платы"));
    EXPECT_FALSE(panel->SerialField()->isVisible());
    EXPECT_TRUE(panel->AbortButton()->isVisible());
    s.step = Step::Running;
    s.progress = {12.34, 45678, 5, 9};
    shown.window.Update(1, s);
    EXPECT_EQ(panel->StepLabel()->text(), QString::fromUtf8("Идёт проверка"));
    EXPECT_EQ(panel->ProgressLabel()->text(),
              QString::fromUtf8("12,3 с · 45\u00a0678 байт · изменений 5 из 9"));
    EXPECT_FALSE(panel->Word()->isVisible());
    // A pattern's refusal stays in the panel, the field still taking the next try.
    PanelState refused;
    refused.refusal = "«PB/1» is not a serial number: it does not match PB-[0-9]+";
    shown.window.Update(2, refused);
    EXPECT_TRUE(shown.window.PanelAt(2)->RefusalLabel()->isVisible());
    EXPECT_TRUE(shown.window.PanelAt(2)->RefusalLabel()->text().contains("does not match"));
    // A fixture that cannot go on says why and takes no serial.
    PanelState stopped;
    stopped.problem = "the runs folder is full: no room for the capture";
    shown.window.Update(3, stopped);
    EXPECT_TRUE(shown.window.PanelAt(3)->ProblemLabel()->isVisible());
    EXPECT_FALSE(shown.window.PanelAt(3)->SerialField()->isEnabled());
    EXPECT_EQ(shown.window.PanelAt(3)->StepLabel()->text(), QString::fromUtf8("Место остановлено"));
    // Also when it stops in the middle of an attempt: nothing left to abort.
    stopped.step = Step::Running;
    shown.window.Update(3, stopped);
    EXPECT_EQ(shown.window.PanelAt(3)->StepLabel()->text(), QString::fromUtf8("Место остановлено"));
    EXPECT_FALSE(shown.window.PanelAt(3)->AbortButton()->isVisible());
    EXPECT_FALSE(shown.window.PanelAt(3)->ProgressLabel()->isVisible());
}

TEST(StationWindow, AScannedSerialGoesToItsPanelAndTheKeyboardOnToTheNextWaitingOne) {
    ShownWindow shown;
    QSignalSpy typed(&shown.window, &StationWindow::SerialTyped);
    // A scanner types the serial and Enter into whatever has the keyboard.
    QTest::keyClicks(QApplication::focusWidget(), "PB-000001");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0][0].toInt(), 1);
    EXPECT_EQ(typed[0][1].toString(), "PB-000001");
    EXPECT_TRUE(shown.window.PanelAt(1)->SerialField()->text().isEmpty());
    // Refused: the field keeps the keyboard for the next try.
    PanelState refused;
    refused.refusal = "not a serial number";
    shown.window.Update(1, refused);
    EXPECT_TRUE(shown.window.PanelAt(1)->SerialField()->hasFocus());
    // Accepted: the board is powered, and the next scan goes to the next panel waiting.
    PanelState power;
    power.step = Step::Power;
    power.serial = "PB-000001";
    shown.window.Update(1, power);
    EXPECT_TRUE(shown.window.PanelAt(2)->SerialField()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "PB-000002\r");
    ASSERT_EQ(typed.size(), 2);
    EXPECT_EQ(typed[1][0].toInt(), 2);
    EXPECT_EQ(typed[1][1].toString(), "PB-000002");
    // Alt+3 takes the keyboard to fixture 3.
    QTest::keyClick(&shown.window, Qt::Key_3, Qt::AltModifier);
    EXPECT_TRUE(shown.window.PanelAt(3)->SerialField()->hasFocus());
    // An update of another panel leaves the keyboard where it is.
    shown.window.Update(2, power);
    EXPECT_TRUE(shown.window.PanelAt(3)->SerialField()->hasFocus());
}

// The fixtures report their first step as the window opens, before the desktop has made it
// the active window (here: before it is shown): the keyboard stays on fixture 1, so the first
// board scanned is fixture 1's.
TEST(StationWindow, TheFirstScanGoesToFixtureOneWhateverItsFixturesSaidBeforeItWasActive) {
    StationWindow window(kThree);
    ui::UseWindowFont();
    window.SetBeep({});
    window.resize(1024, 700);
    PanelState waiting;
    for (int fixture = 1; fixture <= 3; ++fixture) {
        window.Update(fixture, waiting);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy typed(&window, &StationWindow::SerialTyped);
    QTest::keyClicks(QApplication::focusWidget(), "PB-000001\r");
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0][0].toInt(), 1);
    // Another window active meanwhile (the browser of F5): the fixtures' steps do not move the
    // keyboard, which is where it was when the operator comes back.
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    for (int fixture = 1; fixture <= 2; ++fixture) {
        window.Update(fixture, waiting);
    }
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(window.PanelAt(3)->SerialField()->hasFocus());
}

TEST(StationWindow, ASecondEscapeEndsTheRunningAttemptAFirstOneAloneIsForgotten) {
    ShownWindow shown;
    QSignalSpy aborts(&shown.window, &StationWindow::AbortAsked);
    PanelState running;
    running.step = Step::Running;
    running.serial = "PB-7";
    shown.window.Update(1, running);
    QTest::keyClick(&shown.window, Qt::Key_1, Qt::AltModifier);
    Panel* panel = shown.window.PanelAt(1);
    ASSERT_TRUE(panel->hasFocus());
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(aborts.size(), 0);
    EXPECT_TRUE(panel->ProgressLabel()->text().contains(QString::fromUtf8("Esc ещё раз")));
    // The engine's progress keeps the warning.
    running.progress.bytes = 100;
    shown.window.Update(1, running);
    EXPECT_TRUE(panel->State().abortArmed);
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_EQ(aborts.size(), 1);
    EXPECT_EQ(aborts[0][0].toInt(), 1);
    // One Escape, then nothing for a while: the next Escape is a first one again.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !panel->State().abortArmed; }));
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(aborts.size(), 1);
    // Escape while a panel waits for a serial asks nothing.
    QTest::keyClick(shown.window.PanelAt(2)->SerialField(), Qt::Key_Escape);
    QTest::keyClick(shown.window.PanelAt(2)->SerialField(), Qt::Key_Escape);
    EXPECT_EQ(aborts.size(), 1);
}

TEST(StationWindow, TheTallyCountsTheShiftTheListShowsItNewestFirstAndBadVerdictsBeep) {
    ShownWindow shown;
    const struct {
        const char* serial;
        Verdict verdict;
    } shift[] = {{"A", Verdict::Pass},      {"B", Verdict::Fail}, {"C", Verdict::NotJudged},
                 {"B", Verdict::Pass},      {"D", Verdict::Pass}, {"C", Verdict::Fail},
                 {"E", Verdict::NotJudged}};
    int n = 0;
    for (const auto& a : shift) {
        AttemptRow row;
        row.time = "10:00:0" + std::to_string(n);
        row.fixture = n % 3 + 1;
        row.serial = a.serial;
        row.attempt = 1;
        row.verdict = a.verdict;
        row.report = "/runs/" + std::string(a.serial) + "/report.html";
        shown.window.Attempted(row);
        ++n;
    }
    const Tally& t = shown.window.ShiftTally();
    EXPECT_EQ(t.tested, 7);
    EXPECT_EQ(t.passed, 3);
    EXPECT_EQ(t.failed, 2);
    EXPECT_EQ(t.notJudged, 2);
    EXPECT_EQ(t.boards, 5);
    EXPECT_EQ(t.passedFirstTime, 2); // A and D
    EXPECT_EQ(shown.window.TallyLabel()->text(),
              QString::fromUtf8("Проверено: 7    Годных: 3    Брак: 2    Не оценено: 2    "
                                "Выход с первого раза: 40,0 %"));
    EXPECT_EQ(shown.window.windowTitle(),
              QString::fromUtf8("Станция проверки плат — Проверено: 7 Годных: 3 Брак: 2 Не "
                                "оценено: 2 Выход с первого раза: 40,0 %"));
    EXPECT_EQ(shown.beeps, 4);
    QTreeWidget* list = shown.window.AttemptList();
    ASSERT_EQ(list->topLevelItemCount(), 7);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "E");
    EXPECT_EQ(list->topLevelItem(0)->text(4), QString::fromUtf8("НЕ ОЦЕНЕНО"));
    EXPECT_EQ(list->topLevelItem(6)->text(2), "A");
    Save(shown.window, "station-tally.png");
}

// The page opens through the desktop's own way (QDesktopServices), here taken by a handler.
class PageCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

TEST(StationWindow, F5AndADoubleClickOpenTheAttemptsPageInTheDesktopsBrowser) {
    PageCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    {
        ShownWindow shown;
        shown.window.SetOpener([](const QString& path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        });
        shown.window.Update(1, Judged(Verdict::Fail));
        shown.window.PanelAt(1)->TakeFocus();
        QTest::keyClick(&shown.window, Qt::Key_F5);
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened[0].toLocalFile(), "/tmp/runs/PB-000017/002/report.html");
        shown.window.PanelAt(1)->ReportButton()->click();
        EXPECT_EQ(catcher.opened.size(), 2);

        AttemptRow row;
        row.serial = "X";
        row.report = "/runs/X/001/report.html";
        shown.window.Attempted(row);
        QTreeWidget* list = shown.window.AttemptList();
        QTest::keyClick(&shown.window, Qt::Key_F8);
        EXPECT_TRUE(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_EQ(catcher.opened.size(), 3);
        EXPECT_EQ(catcher.opened[2].toLocalFile(), "/runs/X/001/report.html");
        const QRect r = list->visualItemRect(list->topLevelItem(0));
        // A double click as the mouse makes it: a click, then a second press that is the double.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(catcher.opened.size(), 4);
    }
    QDesktopServices::unsetUrlHandler("file");
}

TEST(StationWindow, AnUnreachableDatabaseIsABannerUntilItIsReachedAgain) {
    ShownWindow shown;
    EXPECT_FALSE(shown.window.Banner()->isVisible());
    shown.window.StoreProblem("cannot store the attempt in /runs/results.sqlite: disk I/O error");
    EXPECT_TRUE(shown.window.Banner()->isVisible());
    EXPECT_TRUE(shown.window.Banner()->text().contains("disk I/O error"));
    shown.window.StoreProblem({});
    EXPECT_FALSE(shown.window.Banner()->isVisible());
}

TEST(StationWindow, TheQueueWhileTheServerIsAwayIsABannerUntilItIsDelivered) {
    ShownWindow shown;
    shown.window.StoreNotice("the results database postgresql://line cannot be reached (no "
                             "answer): attempt 1 of PB-1 kept in runs/queue.sqlite, 1 waiting to "
                             "be delivered");
    EXPECT_TRUE(shown.window.Banner()->isVisible());
    EXPECT_TRUE(shown.window.Banner()->text().contains("1 waiting"));
    // A store that fails outright outranks the queue's word.
    shown.window.StoreProblem("cannot store the attempt");
    EXPECT_TRUE(shown.window.Banner()->text().contains("cannot store the attempt"));
    shown.window.StoreProblem({});
    EXPECT_TRUE(shown.window.Banner()->text().contains("1 waiting"));
    shown.window.StoreNotice("1 queued attempt delivered to the results database "
                             "postgresql://line, 0 still waiting");
    EXPECT_TRUE(shown.window.Banner()->text().contains("delivered"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !shown.window.Banner()->isVisible(); }, 15s));
}

#include "station_window_test.moc"

// The operator reads why a board was not judged in Russian; the station's own words (the
// database's and the JUnit file's) follow for whoever looks further.
TEST(StationWindow, ABoardNotJudgedSaysWhyInTheOperatorsLanguage) {
    using check::Reason;
    const std::string why = "no board: not one byte arrived in 10 s";
    for (Reason reason : {Reason::NoBoard, Reason::Silent, Reason::Device, Reason::Stopped,
                          Reason::Short, Reason::Empty, Reason::Io}) {
        const QString text = QString::fromStdString(OperatorReason(reason, why));
        const QString first = text.section('\n', 0, 0);
        SCOPED_TRACE(std::string(check::ReasonName(reason)));
        ASSERT_FALSE(first.isEmpty());
        EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                                [](QChar c) { return c.script() == QChar::Script_Cyrillic; }))
            << first.toStdString();
        EXPECT_EQ(text.section('\n', 1).toStdString(), why);
    }
    EXPECT_EQ(OperatorReason(Reason::None, why), why);
    EXPECT_NE(OperatorReason(Reason::NoBoard, why), OperatorReason(Reason::Stopped, why));
}
