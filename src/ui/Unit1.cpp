/*
 * Builds the main window with fixed positions and connects its controls to the form's handlers.
 * CreateForm runs the start in order: the constructor makes the widgets, Form1 is set, and
 * FormCreate then opens the port and sets the outer size. The diagram lives in a canvas image that
 * the client area copies to the screen; a resize first resizes that image, then redraws the
 * diagram or just repaints. Journal lines go to Memo1, while Memo2 is a second pane that starts
 * hidden and is shown, hidden and cleared by buttons.
 */
#include "ui/Unit1.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "journal/Journal.h"
#include "platform/SerialPort.h"
#include "serial/PortLink.h"
#include "ui/TextPane.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstring>

namespace {

// The client area: it shows the diagram's backing image, under the controls.
class ClientArea : public QWidget {
public:
    explicit ClientArea(TForm1* form) : QWidget(form), m_form(form) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        // The same rectangle is used in the widget and in the image, so the pixels match one to
        // one only while the canvas has the client area's size, which ClientResized maintains.
        p.drawImage(e->rect(), m_form->ClientCanvas().Image(), e->rect());
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        m_form->ClientResized();
    }

private:
    TForm1* m_form;
};

// The scroll bar's keys, as the original toolkit's horizontal scroll bar has them: Left and Up
// move by the small step, Right and Down by it the other way, Page Up and Page Down by the large
// step, Home and End to the ends; each is a change of position like a drag.
class ScrollKeys : public QObject {
public:
    // The bar is the filter's parent, so the filter cannot outlive the bar it points to.
    explicit ScrollKeys(QScrollBar* bar) : QObject(bar), m_bar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_bar || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag only tells where a key sits, so it is let through; with Shift, Ctrl or
        // another modifier the key goes on to the bar's own handling.
        if (key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            return false;
        }
        // The action keeps the value in range and emits valueChanged if it moves, which runs
        // scPosChange. With the range 0 to 100 and the small step 5, Left at 3 stops at 0.
        m_bar->triggerAction(action);
        return true;
    }

private:
    QScrollBar* m_bar;
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

} // namespace

// Does not own the form: the holder given to CreateForm does, and the destructor resets this
// pointer.
TForm1* Form1;

TForm1::TForm1() {
    journal::SetPane(this);
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8("Контроллер принтера"));
    QPalette pal = palette();
    // Child widgets inherit these colours unless they set their own.
    pal.setColor(QPalette::Window, viewer::clBtnFace);
    pal.setColor(QPalette::Button, viewer::clBtnFace);
    setPalette(pal);

    // The controls are children of this widget, so their coordinates start below the menu bar and
    // they are drawn over the image.
    auto* client = new ClientArea(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);

    Label1 = new QLabel(QString::fromUtf8("Записано шагов"), client);
    Label1->setObjectName("Label1");
    Label1->setGeometry(496, 11, 81, 13);

    Memo1 = new ui::TextPane(client);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 8, 377, 97);

    Button1 = MakeButton(client, "Button1", "Начать запись", QRect(391, 8, 90, 25));

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), client);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(496, 41, 121, 21);

    Button2 = MakeButton(client, "Button2", "Стоп запись", QRect(391, 39, 90, 25));
    Button3 = MakeButton(client, "Button3", "Открыть файл", QRect(391, 70, 90, 25));

    ScrollBar1 = new QScrollBar(Qt::Horizontal, client);
    ScrollBar1->setObjectName("ScrollBar1");
    ScrollBar1->setGeometry(8, 111, 657, 17);
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setSingleStep(5);
    ScrollBar1->setPageStep(50);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);
    ScrollBar1->installEventFilter(new ScrollKeys(ScrollBar1));

    ComboBox1 = new QComboBox(client);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->addItems({"1", "5", "20", "50", "100"});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(496, 68, 106, 21);

    Button4 = MakeButton(client, "Button4", "Анализатор", QRect(8, 137, 75, 25));

    Memo2 = new ui::TextPane(client);
    Memo2->setObjectName("Memo2");
    Memo2->setGeometry(8, 168, 673, 281);
    // While hidden, the pane stores added lines without laying them out; showing it does the
    // layout.
    Memo2->hide();

    Button5 = MakeButton(client, "Button5", "Скрыть", QRect(450, 137, 75, 25));
    Button6 = MakeButton(client, "Button6", "Показать", QRect(527, 137, 75, 25));
    Button7 = MakeButton(client, "Button7", "Контроллер", QRect(104, 137, 75, 25));
    Button8 = MakeButton(client, "Button8", "Стереть", QRect(605, 137, 75, 25));

    const QWidget* order[] = {Memo1,   Button1, Edit1,   Button2, Button3, ScrollBar1, ComboBox1,
                              Button4, Memo2,   Button5, Button6, Button7, Button8};
    // Each call places the second widget after the first, so the pairs must run from front to
    // back; 13 widgets make 12 pairs.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
    }

    // Only configured here, not started; the precise type asks for millisecond accuracy at the 20
    // ms interval.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(20);
    Timer1->setTimerType(Qt::PreciseTimer);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    N1 = MainMenu1->addAction(QString::fromUtf8("Файл"));
    N1->setObjectName("N1");
    N2 = MainMenu1->addMenu(QString::fromUtf8("Порт"));
    N2->setObjectName("N2");
    N192001 = N2->addAction(QStringLiteral("19200"));
    N192001->setObjectName("N192001");
    N1152001 = N2->addAction(QStringLiteral("115200"));
    N1152001->setObjectName("N1152001");
    N3 = N2->addAction(QString::fromUtf8("Очистить"));
    N3->setObjectName("N3");

    // The client size the layout was made for; FormCreate sets the outer size.
    resize(727, 478 + MainMenu1->sizeHint().height());
    move(0, 0);
    // Gives the canvas an image before the first paint; later sizes arrive through ClientResized.
    m_canvas.Resize(client->size());

    // Connected after the setup above, so that setting initial values cannot run a handler on a
    // half-built form.
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::smAn);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm1::scPosChange);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    for (ui::TextPane* pane : {Memo1, Memo2}) {
        // A refused copy from either pane is reported in Memo1, with the size in bytes after the
        // text.
        connect(pane, &ui::TextPane::CopyRefused, this, [this](std::uint64_t bytes) {
            AddJournalPaneLine(std::string(ui::kCopyTooLarge) + ' ' + std::to_string(bytes));
        });
    }
}

TForm1::~TForm1() {
    // Each pointer is cleared only if it still names this form. When CreateForm replaces a form,
    // the new one has registered itself as the pane before the old one is destroyed, and that
    // registration must stay.
    if (journal::Pane() == this) {
        journal::SetPane(nullptr);
    }
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::FormCreate() {
    AppState.journalToPane = 1;
    // The port is opened before SetupComm, which works on the handle held in AppState.
    OpenPort("COM1", board::kBaud);
    platform::SetupComm(AppState.portHandle, serial::kQueueSize, serial::kQueueSize);
    JournalWrite("Буфер приема увеличен");
    m_outerSize = QSize(1024, 600); // kept once more when the window first shows
    SetOuterSize(m_outerSize);
    ScrollBar1->resize(990, ScrollBar1->height());
    capture::ClearBufferStart();
}

void TForm1::SetOuterSize(QSize outer) {
    // resize takes the size without the frame, so the frame is taken off first: with a frame of 16
    // by 39, an outer 1024 by 600 becomes 1008 by 561. Before the window is shown the difference
    // is normally zero.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outer - frame);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame is known only once the window is on the screen: the outer size set at creation
    // is kept by taking the frame off again.
    if (!m_outerSize.isValid()) {
        return;
    }
    if (frameGeometry().size() != m_outerSize) {
        SetOuterSize(m_outerSize);
    }
    // A window manager tells the frame's size a moment after the window appears; look once
    // more, unless the user has resized the window meanwhile.
    const QSize outer = m_outerSize;
    // Taken after the correction above, so that the form's own resize is not mistaken for the
    // user's.
    const QSize client = size();
    // An invalid size marks the work as done, so later shows leave the window's size alone; the
    // timer uses its own copies.
    m_outerSize = QSize();
    QTimer::singleShot(300, this, [this, outer, client] {
        if (size() == client && frameGeometry().size() != outer) {
            SetOuterSize(outer);
        }
    });
}

void TForm1::Button5Click() {
    Memo2->hide();
}

void TForm1::Button6Click() {
    Memo2->show();
}

void TForm1::Button7Click() {
    // Cleared before it is shown, so the old lines do not reappear.
    Memo2->Clear();
    Memo2->show();
}

void TForm1::Button8Click() {
    Memo2->Clear();
}

void TForm1::AddJournalPaneLine(std::string_view line) {
    Memo1->AddLine(line);
}

int TForm1::OuterWidth() const {
    return frameGeometry().width();
}

int TForm1::OuterHeight() const {
    return frameGeometry().height();
}

void TForm1::CanvasChanged(const viewer::Area& a) {
    // The area's right and bottom edges are exclusive, but a QRect made from two points includes
    // both: left 10 and right 20 cover pixels 10 to 19. This only schedules a repaint.
    centralWidget()->update(QRect(QPoint(a.left, a.top), QPoint(a.right - 1, a.bottom - 1)));
}

void TForm1::ClientResized() {
    // The image must have its new size before anything is drawn into it or copied from it.
    m_canvas.Resize(centralWidget()->size());
    if (m_diagramDrawn) {
        RedrawDiagram();
    } else {
        CanvasChanged({0, 0, centralWidget()->width(), centralWidget()->height()});
    }
}

namespace ui {

void CreateForm(std::unique_ptr<TForm1>& holder) {
    holder = std::make_unique<TForm1>();
    // Set before FormCreate, so code reached from there can already use Form1.
    Form1 = holder.get();
    holder->FormCreate();
}

} // namespace ui
