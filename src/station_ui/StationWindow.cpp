/*
 * Builds the station's main window and turns fixture events into what it shows. The constructor
 * makes a panel and a disarm timer for each device, at the same index in two vectors, so fixture n
 * is found at n - 1. Update brings in a fixture's state, and Attempted brings in a finished
 * attempt, which feeds the tally, the title, the list and the beep. Operator input goes the other
 * way: panel signals carry the fixture number, and the window passes them on or handles them
 * itself. A first Escape is remembered in the panel's own PanelState, which Escape, Update and the
 * disarm timer all read and write.
 */
#include "station_ui/StationWindow.h"

#include "station_ui/Panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace station_ui {

namespace {

// A delivered queue is said this long.
constexpr int kDeliveredMs = 10000;
// A first Escape during a run is forgotten after this long.
constexpr int kDisarmMs = 4000;
// The report's path, kept in each row of the list.
constexpr int kReportRole = Qt::UserRole + 1;

QFont Sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A panel showing a verdict counts as waiting too, since the next board's serial may follow at
// once. A fixture with a problem does not wait, so FocusNextWaiting passes over it.
bool Waits(const PanelState& s) {
    return (s.step == Step::Serial || s.step == Step::Verdict) && s.problem.empty();
}

} // namespace

StationWindow::StationWindow(const QStringList& devices, QWidget* parent) : QMainWindow(parent) {
    setObjectName("StationWindow");
    setWindowTitle(QString::fromUtf8("Станция проверки плат"));
    m_beep = [] { QApplication::beep(); };
    m_open = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    auto* central = new QWidget(this);
    central->setObjectName("Central");
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(6, 6, 6, 6);

    m_banner = new QLabel(central);
    m_banner->setObjectName("Banner");
    m_banner->setFont(Sized(m_banner->font(), 18, true));
    m_banner->setWordWrap(true);
    m_banner->setAutoFillBackground(true);
    QPalette bannerColours = m_banner->palette();
    bannerColours.setColor(QPalette::Window, QColor(205, 20, 20));
    bannerColours.setColor(QPalette::WindowText, Qt::white);
    m_banner->setPalette(bannerColours);
    m_banner->setContentsMargins(8, 6, 8, 6);
    m_banner->hide();
    m_noticeEnds = new QTimer(this);
    m_noticeEnds->setSingleShot(true);
    m_noticeEnds->setInterval(kDeliveredMs);
    // Only the queue's notice expires. ShowBanner then decides afresh, so a storage problem
    // reported meanwhile stays on display.
    connect(m_noticeEnds, &QTimer::timeout, this, [this] {
        m_queueNotice.clear();
        ShowBanner();
    });
    column->addWidget(m_banner);

    auto* row = new QHBoxLayout;
    for (int i = 0; i < devices.size(); ++i) {
        auto* panel = new Panel(i + 1, devices[i], central);
        m_panels.push_back(panel);
        row->addWidget(panel, 1);
        connect(panel, &Panel::SerialEntered, this, &StationWindow::SerialTyped);
        connect(panel, &Panel::EscapePressed, this, &StationWindow::Escape);
        // The path is read from the panel's state at the moment of the request, so it belongs to
        // the attempt then shown.
        connect(panel, &Panel::ReportAsked, this,
                [this](int n) { OpenReport(PanelAt(n)->State().report); });
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kDisarmMs);
        // The number is captured by value because i changes with the loop. The flag is tested
        // again on timeout, since Update may have cleared it when the run ended.
        connect(timer, &QTimer::timeout, this, [this, n = i + 1] {
            PanelState s = PanelAt(n)->State();
            if (s.abortArmed) {
                s.abortArmed = false;
                PanelAt(n)->Show(s);
            }
        });
        m_disarm.push_back(timer);
        // Alt+1 to Alt+9 reach the first nine panels; there is no single digit key for a tenth.
        if (i < 9) {
            auto* go = new QShortcut(QKeySequence(Qt::ALT | (Qt::Key_1 + i)), this);
            connect(go, &QShortcut::activated, panel, &Panel::TakeFocus);
        }
    }
    column->addLayout(row, 5);

    m_tallyLabel = new QLabel(central);
    m_tallyLabel->setObjectName("Tally");
    m_tallyLabel->setFont(Sized(m_tallyLabel->font(), 20, true));
    m_tallyLabel->setText(TallyText(m_tally));
    column->addWidget(m_tallyLabel);

    m_list = new QTreeWidget(central);
    m_list->setObjectName("Attempts");
    m_list->setRootIsDecorated(false);
    m_list->setFont(Sized(m_list->font(), 14));
    m_list->setHeaderLabels({QString::fromUtf8("Время"), QString::fromUtf8("Место"),
                             QString::fromUtf8("Номер платы"), QString::fromUtf8("Попытка"),
                             QString::fromUtf8("Итог"), QString::fromUtf8("Причина")});
    m_list->header()->setStretchLastSection(true);
    column->addWidget(m_list, 2);
    // The report's path travels in column 0 of the row, whichever column was activated. A row
    // without a report gives an empty path, which OpenReport ignores.
    auto open = [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            OpenReport(item->data(0, kReportRole).toString().toStdString());
        }
    };
    // Enter, and a double click (the style's activation), on a row.
    connect(m_list, &QTreeWidget::itemActivated, this, open);

    auto* bottom = new QHBoxLayout;
    m_notice = new QLabel(central);
    m_notice->setObjectName("Notice");
    m_notice->setFont(Sized(m_notice->font(), 14));
    bottom->addWidget(m_notice, 1);
    m_listButton = new QPushButton(QString::fromUtf8("Попытки (F8)"), central);
    m_listButton->setObjectName("ListButton");
    m_endButton = new QPushButton(QString::fromUtf8("Закончить смену (F10)"), central);
    m_endButton->setObjectName("EndButton");
    for (QPushButton* b : {m_listButton, m_endButton}) {
        b->setFont(Sized(b->font(), 15));
        // Without a focus policy for clicks, pressing these buttons leaves the keyboard with the
        // panel or list that had it.
        b->setFocusPolicy(Qt::NoFocus);
        bottom->addWidget(b);
    }
    column->addLayout(bottom);
    connect(m_listButton, &QPushButton::clicked, this, [this] {
        m_list->setFocus(Qt::ShortcutFocusReason);
        // The arrow keys and F5 need a current row, so the newest attempt is chosen if there is
        // none. An earlier selection is kept.
        if (m_list->currentItem() == nullptr && m_list->topLevelItemCount() > 0) {
            m_list->setCurrentItem(m_list->topLevelItem(0));
        }
    });
    connect(m_endButton, &QPushButton::clicked, this, &QWidget::close);
    // The keys click the buttons, so key and mouse share one handler.
    connect(new QShortcut(QKeySequence(Qt::Key_F8), this), &QShortcut::activated, m_listButton,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, m_endButton,
            &QPushButton::click);
    // F5 follows the keyboard: the current row's report when the list has focus, otherwise the
    // report of the panel that holds it. With focus elsewhere nothing opens.
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] {
        if (m_list->hasFocus()) {
            if (QTreeWidgetItem* item = m_list->currentItem()) {
                OpenReport(item->data(0, kReportRole).toString().toStdString());
            }
        } else if (Panel* p = CurrentPanel()) {
            OpenReport(p->State().report);
        }
    });

    resize(1024, 700);
    if (!m_panels.empty()) {
        m_panels.front()->TakeFocus();
    }
}

// The yield is counted over boards, not attempts: 9 first-time passes among 12 boards give "75,0
// %", however many retries followed. With no boards yet a dash avoids dividing by zero.
QString StationWindow::TallyText(const Tally& t) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QString yield = t.boards == 0 ? QString::fromUtf8("—")
                                        : ru.toString(100.0 * t.passedFirstTime / t.boards, 'f', 1) +
                                              QString::fromUtf8(" %");
    return QString::fromUtf8("Проверено: %1    Годных: %2    Брак: %3    Не оценено: %4    "
                             "Выход с первого раза: %5")
        .arg(t.tested)
        .arg(t.passed)
        .arg(t.failed)
        .arg(t.notJudged)
        .arg(yield);
}

void StationWindow::Update(int fixture, const PanelState& state) {
    if (fixture < 1 || fixture > Panels()) {
        return;
    }
    Panel* panel = PanelAt(fixture);
    // The keyboard as this window holds it, also while the window is not the active one (not
    // yet activated by the desktop, or a browser in front): the application has no focus widget
    // then, and a fixture's step must not take the keyboard from the panel that has it.
    QWidget* const focus = focusWidget();
    const bool hadFocus = focus == panel || panel->isAncestorOf(focus);
    // Taken before Show replaces the panel's state, because the test below needs the step from
    // waiting to not waiting.
    const bool waited = Waits(panel->State());
    PanelState shown = state;
    const bool runs = state.step == Step::Running || state.step == Step::Power;
    // The armed flag is the window's own, so the incoming value is ignored and the panel's is
    // carried over. Otherwise each progress update would undo the first Escape. Outside Power and
    // Running it is dropped.
    shown.abortArmed = runs && panel->State().abortArmed;
    panel->Show(shown);
    if (hadFocus && waited && !Waits(shown)) {
        // The board is on its way: the scanner's next serial goes to the next fixture waiting.
        FocusNextWaiting(fixture);
    } else if (hadFocus || focus == nullptr) {
        panel->TakeFocus();
    }
}

// Searches in a circle from the panel after the given one and reaches that one last. With 3 panels
// and after = 2 the order is 3, 1, 2. If none waits, the keyboard stays with the given panel.
void StationWindow::FocusNextWaiting(int after) {
    for (int i = 0; i < Panels(); ++i) {
        Panel* p = PanelAt((after + i) % Panels() + 1);
        if (Waits(p->State())) {
            p->TakeFocus();
            return;
        }
    }
    PanelAt(after)->TakeFocus();
}

void StationWindow::Attempted(const AttemptRow& row) {
    // insert reports true only for a serial not yet in the set, which marks the board's first
    // attempt in this window's lifetime.
    const bool first = m_serialsSeen.insert(row.serial).second;
    Count(m_tally, row.verdict, first);
    m_tallyLabel->setText(TallyText(m_tally));
    // The title says it too, for the taskbar and for whoever reads the window's name.
    setWindowTitle(QString::fromUtf8("Станция проверки плат — ") + TallyText(m_tally).simplified());
    auto* item = new QTreeWidgetItem(
        {QString::fromStdString(row.time), QString::number(row.fixture),
         QString::fromStdString(row.serial), QString::number(row.attempt), VerdictWord(row.verdict),
         QString::fromStdString(row.reason).section('\n', 0, 0)});
    item->setToolTip(5, QString::fromStdString(row.reason));
    item->setData(0, kReportRole, QString::fromStdString(row.report));
    item->setBackground(4, VerdictColour(row.verdict));
    item->setForeground(4, row.verdict == Verdict::NotJudged ? Qt::black : Qt::white);
    m_list->insertTopLevelItem(0, item);
    // An empty std::function throws when called, so a silenced beep must be tested for first.
    if (row.verdict != Verdict::Pass && m_beep) {
        m_beep();
    }
}

void StationWindow::StoreProblem(const QString& problem) {
    m_problem = problem;
    ShowBanner();
}

void StationWindow::StoreNotice(const QString& notice) {
    m_queueNotice = notice;
    // The queue's last attempt delivered: said for a while, then gone.
    if (notice.contains(QStringLiteral(", 0 still waiting"))) {
        m_noticeEnds->start();
    } else {
        // Stops a countdown left by an earlier delivery, which would otherwise wipe this newer
        // notice.
        m_noticeEnds->stop();
    }
    ShowBanner();
}

// A storage problem outranks the queue's notice. The notice is kept underneath and shows again
// once the problem is cleared.
void StationWindow::ShowBanner() {
    QPalette colours = m_banner->palette();
    if (!m_problem.isEmpty()) {
        m_banner->setText(QString::fromUtf8("Результаты не сохраняются: ") + m_problem);
        colours.setColor(QPalette::Window, kFailColour);
        colours.setColor(QPalette::WindowText, Qt::white);
    } else if (!m_queueNotice.isEmpty()) {
        m_banner->setText(QString::fromUtf8("База данных: ") + m_queueNotice);
        colours.setColor(QPalette::Window, kNotJudgedColour);
        colours.setColor(QPalette::WindowText, Qt::black);
    }
    m_banner->setPalette(colours);
    m_banner->setVisible(!m_problem.isEmpty() || !m_queueNotice.isEmpty());
}

// Two presses end a run: the first arms the panel and starts its timer, the second, while still
// armed, emits AbortAsked. Presses outside Power and Running do nothing.
void StationWindow::Escape(int fixture) {
    Panel* panel = PanelAt(fixture);
    PanelState s = panel->State();
    if (s.step != Step::Running && s.step != Step::Power) {
        return;
    }
    if (s.abortArmed) {
        // Disarmed before the signal goes out, so a further press has to arm again.
        s.abortArmed = false;
        panel->Show(s);
        m_disarm[fixture - 1]->stop();
        emit AbortAsked(fixture);
        return;
    }
    s.abortArmed = true;
    panel->Show(s);
    // Starting a running timer restarts it, so a countdown left from an earlier run cannot cut
    // this one short.
    m_disarm[fixture - 1]->start();
}

void StationWindow::OpenReport(const std::string& path) {
    if (path.empty()) {
        return;
    }
    const QString page = QString::fromStdString(path);
    // A successful opening clears the line, removing any earlier failure message.
    m_notice->setText(m_open && m_open(page)
                          ? QString()
                          : QString::fromUtf8("Не удалось открыть отчёт: ") + page);
}

// Returns null when the focus is outside the panels or the application has no focus widget, so
// callers must check.
Panel* StationWindow::CurrentPanel() const {
    QWidget* focus = QApplication::focusWidget();
    for (Panel* p : m_panels) {
        if (focus == p || p->isAncestorOf(focus)) {
            return p;
        }
    }
    return nullptr;
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the event, so directly connected receivers run while
    // the window is still open.
    emit Closing();
    QMainWindow::closeEvent(event);
}

} // namespace station_ui
