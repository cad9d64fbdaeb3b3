#pragma once

#include "station_ui/PanelState.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace station_ui {

class Panel;

// The operator's window: one panel a fixture side by side, the shift's tally, the shift's
// attempts newest first, and a banner when the results cannot be stored. It only shows what
// the fixtures' engines report (Update, Attempted, StoreProblem) and passes on what the
// operator asks (SerialTyped, AbortAsked); it never waits on a port, a disk or the database.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    // devices: the fixtures' ports, in the panels' order.
    explicit StationWindow(const QStringList& devices, QWidget* parent = nullptr);

    // What a bad verdict sounds like (default: the desktop's bell); empty: silent.
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // Opens a page in the desktop's browser (default: QDesktopServices); false when none could.
    void SetOpener(std::function<bool(const QString& path)> open) { m_open = std::move(open); }

    Panel* PanelAt(int number) const { return m_panels.at(number - 1); }
    int Panels() const { return static_cast<int>(m_panels.size()); }
    const Tally& ShiftTally() const { return m_tally; }
    QLabel* TallyLabel() const { return m_tallyLabel; }
    QLabel* Banner() const { return m_banner; }
    QTreeWidget* AttemptList() const { return m_list; }
    // The tally as its line says it.
    static QString TallyText(const Tally& tally);

public slots:
    // A fixture's panel shows this state (fixture: 1, 2, ...).
    void Update(int fixture, const station_ui::PanelState& state);
    // An attempt is decided and stored: the list, the tally, the beep.
    void Attempted(const station_ui::AttemptRow& row);
    // The results cannot be stored (empty: they can again).
    void StoreProblem(const QString& problem);
    // What the results database says: attempts kept in the queue while its server is away
    // (shown until the queue is delivered), a queue delivered (shown a while).
    void StoreNotice(const QString& notice);

signals:
    // The operator gave a fixture's board its serial number.
    void SerialTyped(int fixture, const QString& serial);
    // The operator pressed Escape a second time during a fixture's run.
    void AbortAsked(int fixture);
    // The window is closing: the shift ends.
    void Closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Escape(int fixture);
    void OpenReport(const std::string& path);
    Panel* CurrentPanel() const;
    void FocusNextWaiting(int after);
    void ShowBanner();

    std::vector<Panel*> m_panels;
    std::vector<QTimer*> m_disarm; // one a panel: a first Escape is forgotten after a while
    QLabel* m_banner;
    QString m_problem; // red, until the window closes
    QString m_queueNotice; // amber, the queue's
    QTimer* m_noticeEnds;
    QLabel* m_tallyLabel;
    QLabel* m_notice;
    QTreeWidget* m_list;
    QPushButton* m_listButton;
    QPushButton* m_endButton;
    Tally m_tally;
    std::set<std::string> m_serialsSeen;
    std::function<void()> m_beep;
    std::function<bool(const QString&)> m_open;
};

} // namespace station_ui
