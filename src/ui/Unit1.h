#pragma once

#include "capture/Capture.h"
#include "journal/Journal.h"
#include "ui/OpenDialog.h"
#include "viewer/Canvas.h"
#include "viewer/Surface.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QTimer;

namespace ui {
class TextPane;
}

// The main window, "Контроллер принтера". It lays out its controls and connects their events;
// each handler's work lives with its subsystem. It is the journal's pane from its construction
// on, the window a recording shows itself in, and the surface the diagram draws on.
class TForm1 : public QMainWindow,
               public journal::PaneSink,
               public capture::Window,
               public viewer::Surface {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    ui::TextPane* Memo1;
    QTimer* Timer1;
    QMenuBar* MainMenu1;
    QAction* N1;
    QMenu* N2;
    QAction* N192001;
    QAction* N1152001;
    QAction* N3;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QPushButton* Button2;
    QLabel* Label1;
    ui::OpenDialog OpenDialog1;
    QPushButton* Button3;
    QScrollBar* ScrollBar1;
    QComboBox* ComboBox1;
    QPushButton* Button4;
    ui::TextPane* Memo2;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;

    void FormCreate();
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void smAn();
    void scPosChange();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();

    // journal::PaneSink and capture::Window: Memo1
    void AddJournalPaneLine(std::string_view line) override;

    // capture::Window: Timer1, Memo2, Edit1
    void SetTimer(bool on) override;
    void ListPairs(std::span<const std::uint8_t> bytes) override;
    void ShowTotal(std::uint32_t receivedTotal) override;

    // viewer::Surface
    int OuterWidth() const override;
    int OuterHeight() const override;
    viewer::Canvas& ClientCanvas() override { return m_canvas; }
    void CanvasChanged(const viewer::Area& area) override;

    // The client area changed size: a new backing image, and the diagram again if one was drawn.
    void ClientResized();

    // Redraws the diagram at the current position, as a change of position does, but leaves
    // Edit1 alone (after a resize).
    void RedrawDiagram();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetOuterSize(QSize outer);
    // The counter field shows a recording's total; the text set only when it differs.
    void ShowCount(std::uint32_t total);

    // A total a tick handed that the counter field does not show yet (folded into a later one).
    bool m_totalDue = false;
    std::uint32_t m_lastTotal = 0; // the total the last tick handed
    int m_ticksFolded = 0;         // ticks since the field last showed a total
    QElapsedTimer m_countShown;    // since the field last showed a total; invalid at a start

    QSize m_outerSize;

    viewer::Canvas m_canvas;
    bool m_diagramDrawn = false;
};

// The single main window: set before its creation handler runs, valid until the window goes,
// after the journal's last line. Empty when no window exists.
extern TForm1* Form1;

namespace ui {
// Creates the main window the way the application object does: Form1 refers to it before its
// creation handler runs, and the handler runs before the window is first shown. The window is
// stored in the holder first, so that it outlives a failure of its creation handler.
void CreateForm(std::unique_ptr<TForm1>& holder);
} // namespace ui
