// The main window's layout, creation and report-pane commands, on the offscreen platform.
#include "support/WindowFixture.h"

#include "board/Board.h"
#include "platform/LastError.h"
#include "serial/PortLink.h"
#include "ui/QtTexts.h"
#include "ui/TextPane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace {

// One expected control. The name is its Qt object name, the kind is the class name its meta-object
// reports, and the caption is what Caption returns for it.
struct ControlCase {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* caption;
    int tabOrder; // -1: not in the tab order
};

// The tab orders must run from 0 to 12 without gaps or repeats, because the test below uses them
// as indexes into a list of 13. A new control in the tab order needs a row here and a longer list
// there.
const ControlCase kControls[] = {
    {"Label1", "QLabel", {496, 11, 81, 13}, "Записано шагов", -1},
    {"Memo1", "ui::TextPane", {8, 8, 377, 97}, "", 0},
    {"Button1", "QPushButton", {391, 8, 90, 25}, "Начать запись", 1},
    {"Edit1", "QLineEdit", {496, 41, 121, 21}, "Edit1", 2},
    {"Button2", "QPushButton", {391, 39, 90, 25}, "Стоп запись", 3},
    {"Button3", "QPushButton", {391, 70, 90, 25}, "Открыть файл", 4},
    {"ScrollBar1", "QScrollBar", {8, 111, 990, 17}, "", 5},
    {"ComboBox1", "QComboBox", {496, 68, 106, 21}, "1", 6},
    {"Button4", "QPushButton", {8, 137, 75, 25}, "Анализатор", 7},
    {"Memo2", "ui::TextPane", {8, 168, 673, 281}, "", 8},
    {"Button5", "QPushButton", {450, 137, 75, 25}, "Скрыть", 9},
    {"Button6", "QPushButton", {527, 137, 75, 25}, "Показать", 10},
    {"Button7", "QPushButton", {104, 137, 75, 25}, "Контроллер", 11},
    {"Button8", "QPushButton", {605, 137, 75, 25}, "Стереть", 12},
};

// Tries each kind of control that carries text. Panes and the scroll bar fall through to an empty
// string, which is what their rows in the table hold.
QString Caption(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

} // namespace

TEST_F(WindowTest, EveryControlHasItsKindPlaceCaptionAndTabOrder) {
    QWidget* client = Form().centralWidget();
    std::vector<QWidget*> tabbed(13, nullptr);
    for (const auto& c : kControls) {
        // Direct children only, so that a widget inside another control, such as the edit field of
        // the editable combo box, can't be taken for one of the form's own.
        auto* w = client->findChild<QWidget*>(c.name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_STREQ(w->metaObject()->className(), c.kind) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        EXPECT_EQ(Caption(w).toStdString(), c.caption) << c.name;
        if (c.tabOrder >= 0) {
            tabbed[static_cast<std::size_t>(c.tabOrder)] = w;
        }
    }
    // The focus chain visits the controls in their tab order.
    QWidget* w = tabbed[0];
    for (std::size_t i = 1; i < tabbed.size(); ++i) {
        // The focus chain also holds widgets that are not in the table, and these are stepped
        // over. The chain is a ring, so the loop ends at the latest when it is back at the control
        // it started from.
        do {
            w = w->nextInFocusChain();
        } while (std::find(tabbed.begin(), tabbed.end(), w) == tabbed.end());
        EXPECT_EQ(w, tabbed[i]) << "after " << tabbed[i - 1]->objectName().toStdString();
    }
}

// Pins the state that creation leaves before any action. Other tests build on these values, such
// as the steps of 5 and 50, which the scroll key table relies on.
TEST_F(WindowTest, SettingsAfterCreation) {
    EXPECT_EQ(Form().windowTitle().toStdString(), "Контроллер принтера");
    EXPECT_EQ(Form().frameGeometry().size(), QSize(1024, 600));
    EXPECT_EQ(Form().OuterWidth(), 1024);
    EXPECT_EQ(Form().OuterHeight(), 600);
    EXPECT_EQ(Form().frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(Form().ScrollBar1->width(), 990);
    EXPECT_EQ(Form().ScrollBar1->minimum(), 0);
    EXPECT_EQ(Form().ScrollBar1->maximum(), 100);
    EXPECT_EQ(Form().ScrollBar1->value(), 0);
    EXPECT_EQ(Form().ScrollBar1->singleStep(), 5);
    EXPECT_EQ(Form().ScrollBar1->pageStep(), 50);
    EXPECT_EQ(Form().ScrollBar1->orientation(), Qt::Horizontal);
    EXPECT_TRUE(Form().ComboBox1->isEditable());
    QStringList items;
    for (int i = 0; i < Form().ComboBox1->count(); ++i)
        items << Form().ComboBox1->itemText(i);
    EXPECT_EQ(items, QStringList({"1", "5", "20", "50", "100"}));
    EXPECT_EQ(Form().ComboBox1->currentIndex(), 0);
    // A child of a hidden window is invisible too. That Memo1 is visible shows the window is up,
    // so Memo2 is hidden in its own right.
    EXPECT_FALSE(Form().Memo2->isVisible());
    EXPECT_TRUE(Form().Memo1->isVisible());
    EXPECT_EQ(Form().Memo2->LineCount(), 0u);
    EXPECT_EQ(Form().Timer1->interval(), 20);
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_EQ(AppState.journalToPane, 1);
    EXPECT_EQ(Form().palette().color(QPalette::Window), viewer::clBtnFace);
}

TEST_F(WindowTest, MenuBarHoldsFileAndPortWithItsThreeItems) {
    const auto top = Form().MainMenu1->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text().toStdString(), "Файл");
    // The first entry is a plain action with no menu under it; the second is the one that opens a
    // list.
    EXPECT_EQ(top[0]->menu(), nullptr);
    EXPECT_EQ(top[1]->text().toStdString(), "Порт");
    ASSERT_NE(top[1]->menu(), nullptr);
    QStringList sub;
    for (auto* a : top[1]->menu()->actions())
        sub << a->text();
    EXPECT_EQ(sub, QStringList({"19200", "115200", "Очистить"}));
}

TEST_F(WindowTest, JournalPaneShowsTheCreationLinesWithTimestamps) {
    // Lets pending events run, so that the pane has settled before its lines are counted.
    QApplication::processEvents();
    const std::vector<std::string> expected = {"Открытие файла последовательного порта",
                                               "Параметры порта заменены", "115200", "0",
                                               "Буфер приема увеличен"};
    ASSERT_EQ(Form().Memo1->LineCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string line = Form().Memo1->Line(i);
        EXPECT_EQ(line.rfind(expected[i], std::string::npos) == std::string::npos, false);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the expected text once its timestamp is removed. More may follow
        // the text.
        EXPECT_EQ(testsupport::JournalText(line).rfind(expected[i], 0), 0u) << line;
        // The timestamp has a fixed width: a slash at index 2, and two spaces at 10 and 11 that
        // part it from the text.
        EXPECT_EQ(line[2], '/');
        EXPECT_EQ(line.substr(10, 2), "  ");
    }
    // The file holds the same lines.
    const auto file = JournalTexts();
    // Equal counts come first, as the loop below indexes both the file's lines and the pane's.
    ASSERT_EQ(file.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file[i], testsupport::JournalText(Form().Memo1->Line(i)));
    }
}

// Exactly the first 100000 bytes are cleared: index 99999 is zero and index 100000 keeps its
// marker. The marker covers 200000 bytes, so a longer clearing would show.
TEST_F(WindowTest, CreationZeroesTheStartOfTheBuffer) {
    // A second window's creation, over a buffer that a run has written to.
    std::memset(AppState.CaptureBuffer, 0xAB, 200000);
    Form().FormCreate();
    EXPECT_EQ(AppState.CaptureBuffer[0], 0);
    EXPECT_EQ(AppState.CaptureBuffer[99999], 0);
    EXPECT_EQ(AppState.CaptureBuffer[100000], 0xAB);
}

// The button is given by its object name. Both pairs describe Memo2: whether it is visible, and
// how many lines it holds before and after the click.
struct PaneCommandCase {
    const char* button;
    bool visibleBefore;
    int linesBefore;
    bool visibleAfter;
    int linesAfter;
};

class ReportPaneCommand : public WindowTest,
                          public ::testing::WithParamInterface<PaneCommandCase> {};

TEST_P(ReportPaneCommand, ChangesVisibilityAndLinesAsTheTableSays) {
    const auto& c = GetParam();
    Form().Memo2->setVisible(c.visibleBefore);
    for (int i = 0; i < c.linesBefore; ++i) {
        Form().Memo2->AddLine("строка " + std::to_string(i));
    }
    auto* button = Form().findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    // A real click, not a call of the handler, so the connection between the button and its
    // handler is tested as well.
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Form().Memo2->isVisible(), c.visibleAfter);
    EXPECT_EQ(Form().Memo2->LineCount(), static_cast<std::size_t>(c.linesAfter));
    // Where lines are kept, the last must still have its text: with three lines that is "строка
    // 2". An equal count alone would also be met by other lines.
    if (c.linesAfter > 0) {
        EXPECT_EQ(Form().Memo2->Line(static_cast<std::size_t>(c.linesAfter - 1)),
                  "строка " + std::to_string(c.linesAfter - 1));
    }
}

// GoogleTest finds this function by the type of its argument and uses it to print a case in place
// of raw bytes. It has to stay in the namespace of PaneCommandCase for that.
void PrintTo(const PaneCommandCase& c, std::ostream* os) {
    *os << c.button << " visible=" << c.visibleBefore << " lines=" << c.linesBefore;
}

// Each button is tried with the pane both visible and hidden. Button5 hides it and Button6 shows
// it, and both keep the lines; Button7 shows it and empties it; Button8 empties it and leaves its
// visibility alone.
INSTANTIATE_TEST_SUITE_P(Handlers, ReportPaneCommand,
                         ::testing::Values(PaneCommandCase{"Button5", true, 3, false, 3},
                                           PaneCommandCase{"Button5", false, 3, false, 3},
                                           PaneCommandCase{"Button6", false, 3, true, 3},
                                           PaneCommandCase{"Button6", true, 3, true, 3},
                                           PaneCommandCase{"Button7", false, 3, true, 0},
                                           PaneCommandCase{"Button7", true, 0, true, 0},
                                           PaneCommandCase{"Button8", false, 3, false, 0},
                                           PaneCommandCase{"Button8", true, 3, true, 0}));

TEST_F(WindowTest, MenuItemsAndComboChoicesChangeNothing) {
    QApplication::processEvents();
    // Gathers what a command could change into one string: the raw bytes of AppState up to the
    // first 1024 of its buffer, the field, the panes' line counts, Memo2's visibility, the timer,
    // the position and the log file. State that lies further on in AppState is not compared.
    auto snapshot = [&] {
        std::string s;
        s.append(reinterpret_cast<const char*>(&AppState),
                 offsetof(TAppState, CaptureBuffer) + 1024);
        s += Form().Edit1->text().toStdString();
        s += std::to_string(Form().Memo1->LineCount()) + "/" +
             std::to_string(Form().Memo2->LineCount());
        s += Form().Memo2->isVisible() ? "v" : "h";
        s += Form().Timer1->isActive() ? "t" : "-";
        s += std::to_string(Form().ScrollBar1->value());
        // With the log included, a single extra journal line makes the two snapshots differ.
        s += testsupport::ReadAll(m_dir.File("Tovrel.log"));
        return s;
    };
    const std::string before = snapshot();
    for (QAction* a : {Form().N1, Form().N192001, Form().N1152001, Form().N3}) {
        a->trigger();
    }
    Form().N2->menuAction()->trigger();
    // Starting from index 0, each step is a real change of choice, and the last one returns to 0.
    for (int i : {1, 2, 3, 4, 0}) {
        Form().ComboBox1->setCurrentIndex(i);
    }
    QApplication::processEvents();
    EXPECT_EQ(snapshot(), before);
}

namespace {

// A key pressed with the scroll bar at from must leave it at to, in a range of 0 to 1000.
struct ScrollKeyCase {
    Qt::Key key;
    int from;
    int to;
};

// Arrows move by the single step of 5 and page keys by 50. The last two rows stop at the ends of
// the range: 3 - 5 gives 0, and 980 + 50 gives 1000.
const ScrollKeyCase kScrollKeys[] = {
    {Qt::Key_Right, 100, 105},     {Qt::Key_Left, 100, 95},      {Qt::Key_Down, 100, 105},
    {Qt::Key_Up, 100, 95},         {Qt::Key_PageDown, 100, 150}, {Qt::Key_PageUp, 100, 50},
    {Qt::Key_Home, 100, 0},        {Qt::Key_End, 100, 1000},     {Qt::Key_Left, 3, 0},
    {Qt::Key_PageDown, 980, 1000},
};

} // namespace

TEST_F(WindowTest, TabReachesTheScrollBarWhoseKeysMoveTheDiagramLikeADrag) {
    // The buffer is filled directly, without loading a file. A drawing at this width takes (1024 -
    // 80) / 3 = 314 samples, so even position 1000 stays within these 2000 bytes.
    for (std::size_t i = 0; i < 2000; ++i) {
        AppState.CaptureBuffer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    }
    Form().ScrollBar1->setMaximum(1000);
    Form().activateWindow();
    // Key focus needs an active window, and activation arrives as an event; without the wait the
    // focus check below could fail by timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    Form().Button3->setFocus(Qt::TabFocusReason);
    // Button3 comes just before ScrollBar1 in the tab order, so a single Tab must reach it.
    QTest::keyClick(Form().Button3, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Form().ScrollBar1);

    // Takes a deep copy, so a picture kept for comparison does not depend on what is drawn later.
    auto drawing = [&] { return Form().ClientCanvas().Image().copy(); };
    for (const auto& c : kScrollKeys) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " +
                     std::to_string(c.from));
        // The picture a drag to the expected position gives.
        Form().ScrollBar1->setValue(c.to);
        const QImage dragged = drawing();
        Form().ScrollBar1->setValue(c.from);
        const QImage before = drawing();
        // Setting the position has already written a number into the field. This replaces it, so
        // the number found after the key press must come from the key.
        Form().Edit1->setText("Edit1");
        QTest::keyClick(Form().ScrollBar1, c.key);
        EXPECT_EQ(Form().ScrollBar1->value(), c.to);
        EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(c.to));
        // The two positions differ in each row, so an unchanged picture would mean that the key
        // moved the bar without a redraw.
        EXPECT_NE(drawing(), before);
        EXPECT_EQ(drawing(), dragged);
    }
}

TEST_F(WindowTest, AJournalLineWiderThanThePaneWrapsAndCopiesWhole) {
    // The port that can't be opened: its journal line carries the reason, wider than the pane.
    ui::TextPane& pane = *Form().Memo1;
    // The search below starts here, so it sees just the lines that this attempt to open the port
    // adds. An index equal to the line count stands for nothing found.
    const std::size_t before = pane.LineCount();
    ::setenv("PRINTER_BENCH_COM1", m_dir.File("no-such-port").c_str(), 1);
    OpenPort("COM1", board::kBaud);
    QApplication::processEvents();
    std::size_t wide = pane.LineCount();
    for (std::size_t i = before; i < pane.LineCount(); ++i) {
        if (pane.Line(i).find("err:") != std::string::npos) {
            wide = i;
            break;
        }
    }
    ASSERT_LT(wide, pane.LineCount());
    const std::string line = pane.Line(wide);
    const std::string reason = platform::ErrorText(ENOENT);
    EXPECT_NE(line.find("Открытие файла последовательного порта err:" +
                        reason.substr(0, reason.size() - 2)),
              std::string::npos)
        << line;

    // Its rows, each within the pane, give its whole text in order.
    const QStringList rows = pane.Rows(wide);
    ASSERT_GE(rows.size(), 2);
    // The rows leave out the carriage return that ends the stored line, so it is put back before
    // the comparison. Joining them with nothing between shows that wrapping neither drops nor adds
    // a character.
    EXPECT_EQ(rows.join(QString()).toStdString() + "\r", line);
    const int textWidth = pane.viewport()->width() - 4;
    for (const QString& row : rows) {
        // A row broken at a space may carry that space past the edge, so the width is measured
        // without it.
        EXPECT_LE(pane.fontMetrics().horizontalAdvance(row.trimmed()), textWidth)
            << row.toStdString();
    }
    // Following the end, every row of the last lines is on the screen.
    int shown = 0;
    // Counts rows and not lines, as a wrapped line takes up several rows of the pane's height.
    for (std::size_t i = pane.FirstVisibleLine(); i < pane.LineCount(); ++i) {
        shown += static_cast<int>(pane.Rows(i).size());
    }
    EXPECT_LE(shown, pane.VisibleLineCount());
    // The pane paints each row: the second row of the wide line looks as that row alone does.
    pane.ScrollToLine(wide);
    // A second pane of the same size holds that row's text as its only line. Its first row must
    // then match the second row here, pixel for pixel.
    ui::TextPane alone;
    alone.resize(pane.size());
    alone.AddLine(rows[1].toStdString());
    alone.show();
    QApplication::processEvents();
    const int rowHeight = pane.fontMetrics().height();
    const QRect firstRow(0, 2, pane.viewport()->width(), rowHeight);
    EXPECT_EQ(pane.viewport()->grab(firstRow.translated(0, rowHeight)).toImage(),
              alone.viewport()->grab(firstRow).toImage());

    pane.setFocus();
    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    // Split at line feeds, the copied text must give one piece for each line. A break copied from
    // the wrapping would add pieces and shift the index.
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(static_cast<std::size_t>(copied.size()), pane.LineCount());
    EXPECT_EQ(copied[static_cast<int>(wide)].toStdString(), line);
}

TEST_F(WindowTest, QtsOwnTextsAreRussian) {
    // Must come before the dialog and the menus are built, since they look up their texts then.
    // The pointer owns the translator, and its destruction at the end of the test takes it out of
    // the application again.
    std::unique_ptr<QTranslator> russian(ui::InstallRussianQtTexts(nullptr));
    ASSERT_NE(russian, nullptr) << "Qt's Russian catalogue (qt6-translations-l10n) is missing";

    // The file dialog that "Открыть файл" shows.
    QString title;
    QStringList buttons;
    QStringList labels;
    // This timer can be a local, and the lambda can capture by reference, because Button3Click
    // returns only after the dialog has closed, while all of these are still alive.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        answer.stop();
        title = dialog->windowTitle();
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            buttons << b->text();
        }
        for (auto* l : dialog->findChildren<QLabel*>()) {
            labels << l->text();
        }
        // Comes last: once the dialog is rejected, Button3Click goes on and the dialog's widgets
        // are no longer there to be read.
        dialog->reject();
    });
    answer.start(10);
    Form().Button3Click();
    EXPECT_EQ(title.toStdString(), "Открыть");
    EXPECT_TRUE(buttons.contains("Открыть")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("Отмена")) << buttons.join('|').toStdString();
    EXPECT_TRUE(labels.contains("&Имя файла:")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Типы файлов:")) << labels.join('|').toStdString();

    // The context menus of a field and of a pane.
    auto texts = [](QMenu* menu) {
        QStringList t;
        for (auto* a : menu->actions()) {
            t << a->text();
        }
        delete menu;
        return t.join('|').toStdString();
    };
    const std::string field = texts(Form().Edit1->createStandardContextMenu());
    EXPECT_NE(field.find("&Копировать\tCtrl+C"), std::string::npos) << field;
    EXPECT_NE(field.find("Выделить всё\tCtrl+A"), std::string::npos) << field;
    // The pane's menu is compared whole, so it must hold these two entries and nothing else; the
    // field's menu is searched for two entries among others.
    EXPECT_EQ(texts(Form().Memo1->CreateStandardContextMenu()), "&Копировать|Выделить всё");
}
