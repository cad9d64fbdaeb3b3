// Loading captures through the real file dialog, and the diagram in the window.
#include "support/WindowFixture.h"

#include "platform/File.h"
#include "platform/LastError.h"
#include "ui/TextPane.h"
#include "viewer/Diagram.h"
#include "viewer/OffscreenWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

// Answers the next file dialog: types the name into it and accepts, or cancels it.
void AnswerDialog(const QString& name, bool accept, QString* seenFolder = nullptr) {
    // The timer is on the heap because this function returns before the dialog exists.
    // Button3Click then blocks in the dialog's own event loop, and it is there that the timer
    // fires. For the same reason the lambda copies what it captures.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        // Until the dialog has become the active modal widget, a tick does nothing and the next
        // one tries again 10 ms later.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped before the dialog is touched, so that one dialog gets one answer. The timer is
        // deleted later, not here, because this lambda is running from its own signal.
        timer->stop();
        timer->deleteLater();
        // Read while the dialog is still open. The pointer must outlive the click that opens the
        // dialog, which a local of the calling test does.
        if (seenFolder != nullptr) {
            *seenFolder = dialog->directory().absolutePath();
        }
        if (!accept) {
            dialog->reject();
            return;
        }
        // The name field is found by the object name that Qt's own, non-native dialog gives it.
        // Return in that field accepts the dialog as a user would.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start(10);
}

// Load and Cancel arm the answer first and click second: the click does not return until the
// dialog has closed, so an answer set up after it would never come.
class ViewerTest : public WindowTest {
protected:
    void Load(const std::string& path) {
        AnswerDialog(QString::fromStdString(path), true);
        Form().Button3Click();
    }
    void Cancel() {
        AnswerDialog({}, false);
        Form().Button3Click();
    }
    // The three lines of the last load.
    std::vector<std::string> LoadLines() {
        // Needs at least three lines in the journal, as the iterator arithmetic has no check of
        // its own.
        auto t = JournalTexts();
        return std::vector<std::string>(t.end() - 3, t.end());
    }
    std::string MakeFile(const std::string& name, std::size_t size, char fill = '\x11') {
        WriteAll(m_dir.File(name), std::string(size, fill));
        return m_dir.File(name);
    }
};

// Builds what a failed step adds to its journal line: " err:" and the system's text for the code.
// The last character of that text is dropped, since the journal's lines come back without it.
std::string Failure(int code) {
    const std::string t = platform::ErrorText(static_cast<std::uint32_t>(code));
    return " err:" + t.substr(0, t.size() - 1);
}

} // namespace

// The size is what the file has and what the second journal line shows. readLine is the third
// journal line, the count of bytes that reached the buffer.
struct SizeCase {
    std::size_t size;
    int maximum;
    std::string readLine;
};

// The maximum is the bytes read less 470, and never below 1: 471 gives 1, 472 gives 2. The last
// file is one byte longer than the buffer takes, so its size line says 16777216 while 16777215 are
// read, and 16777215 - 470 = 16776745.
TEST_F(ViewerTest, FileSizesGiveTheScrollMaximum) {
    const SizeCase cases[] = {
        {0, 1, "0"},     {1, 1, "1"},     {470, 1, "470"},
        {471, 1, "471"}, {472, 2, "472"}, {16777216, 16776745, "16777215"},
    };
    for (const auto& c : cases) {
        Load(MakeFile("c.bin", c.size));
        EXPECT_EQ(Form().ScrollBar1->maximum(), c.maximum) << c.size;
        EXPECT_EQ(LoadLines(),
                  (std::vector<std::string>{"Открыл файл", std::to_string(c.size), c.readLine}))
            << c.size;
        EXPECT_EQ(AppState.loadedLength, std::min<std::size_t>(c.size, 16777215));
        EXPECT_EQ(Form().ScrollBar1->minimum(), 0);
    }
}

TEST_F(ViewerTest, LoadReadsIntoTheBufferAndLeavesWhatLiesBeyond) {
    // The marker fills more than the five bytes the file has. The sixth byte must still be 0xAB
    // after the load, which shows that the rest of the buffer is not cleared.
    std::memset(AppState.CaptureBuffer, 0xAB, 1000);
    WriteAll(m_dir.File("c.bin"), "\x01\x02\x03\x04\x05");
    QString folder;
    // Load has no way to hand back the folder, so the dialog is answered directly here.
    AnswerDialog(QString::fromStdString(m_dir.File("c.bin")), true, &folder);
    Form().Button3Click();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(AppState.CaptureBuffer), 6),
              "\x01\x02\x03\x04\x05\xAB");
    EXPECT_EQ(AppState.loadedBytesRead, 5u);
    // The dialog opened in the program's directory.
    EXPECT_EQ(folder, QCoreApplication::applicationDirPath());
    // The loaded file stays held.
    EXPECT_EQ(platform::CreateFile(m_dir.File("c.bin"), platform::Access::Read,
                                   platform::Disposition::OpenExisting),
              platform::kInvalidHandle);
}

TEST_F(ViewerTest, CancelAfterAChoiceLoadsTheSameFileAgain) {
    Load(MakeFile("c.bin", 600));
    WriteAll(m_dir.File("other.bin"), "zz");
    // The second load opens c.bin again although the first one left it held, so the window must
    // let go of its earlier handle before it opens the file. The maximum is 600 - 470 = 130, and
    // other.bin, though it lies in the same folder, plays no part.
    Cancel();
    EXPECT_EQ(LoadLines(), (std::vector<std::string>{"Открыл файл", "600", "600"}));
    EXPECT_EQ(Form().ScrollBar1->maximum(), 130);
}

TEST_F(ViewerTest, FailedOpensLoadNothing) {
    // A held file, a missing one, and a cancel before any choice in a fresh window.
    platform::Handle holder = platform::CreateFile(
        MakeFile("held.bin", 1000), platform::Access::Read, platform::Disposition::OpenExisting);
    struct Case {
        std::function<void()> act;
        int code;
    } cases[] = {
        {[&] { Load(m_dir.File("held.bin")); }, EBUSY},
        {[&] { Load(m_dir.File("missing.bin")); }, ENOENT},
        {[&] { Cancel(); }, ENOENT},
    };
    // The length and the first bytes get markers before each attempt. A failed load must set the
    // length to 0 but leave the buffer as it was, and without the markers neither could be told
    // from a load that did nothing.
    for (auto& c : cases) {
        AppState.loadedLength = 777;
        std::memset(AppState.CaptureBuffer, 0x5C, 16);
        c.act();
        const auto lines = LoadLines();
        EXPECT_EQ(lines[0], "Открыл файл" + Failure(c.code));
        // A failed open does not cut the journal short: the size line still follows, with
        // 4294967295, all 32 bits set, and the error of a bad descriptor.
        EXPECT_EQ(lines[1], "4294967295" + Failure(EBADF));
        // Just the leading 0 of the read line is checked; whatever follows it is left open.
        EXPECT_EQ(lines[2].substr(0, 1), "0");
        EXPECT_EQ(AppState.loadedLength, 0u);
        EXPECT_EQ(Form().ScrollBar1->maximum(), 1);
        EXPECT_EQ(AppState.CaptureBuffer[0], 0x5C);
        EXPECT_EQ(AppState.captureFile, platform::kInvalidHandle);
    }
    // Released after the loop, because the EBUSY row needs the file held while it runs.
    platform::CloseHandle(holder);
}

// Nothing has been chosen in this window before the cancel, whereas the cancel in the table above
// comes after two loads in one window.
TEST_F(ViewerTest, CancelBeforeAnyChoiceInAFreshWindow) {
    Cancel();
    EXPECT_EQ(LoadLines()[0], "Открыл файл" + Failure(ENOENT));
    EXPECT_EQ(AppState.loadedLength, 0u);
}

TEST_F(ViewerTest, FileOfFourGibibytesOrMoreIsNotTakenByTheLowHalfOfItsSize) {
    const std::string path = m_dir.File("huge.bin");
    // The size is set with ftruncate, since MakeFile would have to build and write a string of
    // four gibibytes. It is 4294967296 + 100 = 4294967396: the journal must show all of it, and
    // the read stops at the buffer's 16777215 bytes instead of at 100.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, 4294967296LL + 100), 0); // sparse: its low 32 bits say 100
    ::close(fd);
    Load(path);
    EXPECT_EQ(LoadLines(), (std::vector<std::string>{"Открыл файл", "4294967396", "16777215"}));
    EXPECT_EQ(AppState.loadedLength, 16777215u);
}

// The FIFO has no writer, so an ordinary blocking open for reading would wait without end. The
// test passes by coming back, with a size and a read count of 0.
TEST_F(ViewerTest, FifoLoadsWithoutHangingTheWindow) {
    ASSERT_EQ(mkfifo(m_dir.File("fifo").c_str(), 0600), 0);
    Load(m_dir.File("fifo"));
    EXPECT_EQ(LoadLines(), (std::vector<std::string>{"Открыл файл", "0", "0"}));
}

TEST_F(ViewerTest, LoadDuringARecordingStopsItAndTheRecordingThenLoads) {
    Form().Button1Click();
    m_pty.Write("recorded bytes");
    // All 14 bytes must have arrived before the load stops the recording; otherwise the file could
    // hold fewer and the lines below would not match.
    ASSERT_TRUE(testsupport::WaitFor([] { return AppState.captureFill == 14; }));
    Load(m_dir.File("8.dat"));
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_EQ(LoadLines(), (std::vector<std::string>{"Открыл файл", "14", "14"}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(AppState.CaptureBuffer), 14), "recorded bytes");
}

// The first file allows positions up to 5000 - 470 = 4530, so 4000 is valid. The second allows
// 1000 - 470 = 530, so the scroll bar pulls the value down to 530, and that counts as a change of
// position: the field and the drawing follow it.
TEST_F(ViewerTest, PositionBeyondANewLowerMaximumMovesAndRedraws) {
    Load(MakeFile("long.bin", 5000));
    Form().ScrollBar1->setValue(4000);
    EXPECT_EQ(Form().Edit1->text().toStdString(), "4000");
    Load(MakeFile("short.bin", 1000, '\x01'));
    EXPECT_EQ(Form().ScrollBar1->value(), 530);
    EXPECT_EQ(Form().Edit1->text().toStdString(), "530");
    // Redrawn from the new file: line 0 high.
    const int base = Form().OuterHeight() - 100;
    // The first sample drawn covers x = 20 to 22, and a high level lies 20 pixels above the line's
    // base.
    EXPECT_EQ(Form().ClientCanvas().Pixel(21, base - 20), viewer::clBlack.rgb());
}

TEST_F(ViewerTest, EveryChangeOfPositionShowsItInTheCounterField) {
    Load(MakeFile("c.bin", 2000));
    Form().Edit1->setText("12345"); // a recording's count
    // The positions start from 0 and each differs from the one before, as a scroll bar set to the
    // value it has reports no change. 1530 is the maximum for 2000 bytes.
    for (int pos : {5, 55, 1530, 0}) {
        Form().ScrollBar1->setValue(pos);
        EXPECT_EQ(Form().Edit1->text().toStdString(), std::to_string(pos));
    }
}

TEST_F(ViewerTest, WindowShowsTheDrawingAgainOnRepaintAndRedrawsAfterAResize) {
    std::vector<std::uint8_t> bytes(3000);
    // 37 is odd, so bit 0 follows the index: low at even samples, high at odd ones. Sample 100 is
    // 3700 mod 256 = 116, low.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37);
    WriteAll(m_dir.File("c.bin"), std::string(bytes.begin(), bytes.end()));
    Load(m_dir.File("c.bin"));
    Form().ScrollBar1->setValue(100);
    QWidget* client = Form().centralWidget();
    // Memo2 is a child of the same client area, and a grab would show it over the diagram.
    Form().Memo2->hide();
    QImage shown = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int base = Form().OuterHeight() - 100;
    // Sample 100's bit 0 at x = 20 .. 22 on line 0, as the buffer says.
    const bool high = bytes[100] & 1;
    EXPECT_EQ(shown.pixel(21, high ? base - 20 : base), viewer::clBlack.rgb());
    // A repaint shows the same picture.
    client->repaint();
    EXPECT_EQ(client->grab()
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32)
                  .pixel(21, high ? base - 20 : base),
              viewer::clBlack.rgb());

    // A marker: a redraw caused by a resize is no change of position and must not write to the
    // field.
    Form().Edit1->setText("kept");
    Form().resize(Form().width() - 200, Form().height());
    QApplication::processEvents();
    EXPECT_EQ(Form().Edit1->text().toStdString(), "kept");
    // Redrawn at the same position for the narrower window: its last sample moved in.
    const std::uint32_t count = viewer::SamplesPerDrawing(Form().OuterWidth());
    // The width went from 1024 to 824, which leaves (824 - 80) / 3 = 248 samples. The last is
    // sample 100 + 247 = 347, odd and so high, and its tick is at x = 20 + 3 * 248 = 764.
    EXPECT_EQ(count, static_cast<std::uint32_t>((824 - 80) / 3));
    const int last = 20 + 3 * static_cast<int>(count); // the last sample's tick
    const int level = (bytes[100 + count - 1] & 1) ? base - 20 : base;
    EXPECT_EQ(Form().ClientCanvas().Pixel(last, level), viewer::clBlack.rgb());
    EXPECT_NE(Form().ClientCanvas().Pixel(last + 1, level), viewer::clBlack.rgb());
    // The wider window's samples beyond it are cleared away.
    EXPECT_NE(Form().ClientCanvas().Pixel(last + 4, base), viewer::clBlack.rgb());
}

// The window's drawing, pixel for pixel, against the renderer's picture of the file there.
void ExpectWindowShowsRender(TForm1& form, const std::string& dir, const std::string& file,
                             int position) {
    // Runs the command-line renderer on the same file and position, then compares its png with the
    // window's image. The function returns void because the ASSERT macros return from it; they end
    // this helper, not the test that called it.
    testsupport::Child render({PRINTER_BENCH_CLI, "render", dir + "/" + file, "--position",
                               std::to_string(position), "-o", dir + "/out.png"},
                              dir);
    ASSERT_EQ(render.Wait(), 0);
    QImage png(QString::fromStdString(dir + "/out.png"));
    ASSERT_EQ(png.size(), QSize(1024, 600));
    const QImage& window = form.ClientCanvas().Image();
    png = png.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            ASSERT_EQ(png.pixel(x, y), window.pixel(x, y)) << file << " at " << x << "," << y;
        }
    }
}

// Bytes that look random but depend on the index and seed alone, so a failure repeats. The seed
// shifts the sequence: seed 77 gives at i what seed 1 gives at i + 76.
std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
    return bytes;
}

TEST_F(ViewerTest, RenderCommandDrawsWhatTheWindowDraws) {
    WriteAll(m_dir.File("c.bin"), Noise(5000, 0));
    Load(m_dir.File("c.bin"));
    Form().ScrollBar1->setValue(1234);
    ExpectWindowShowsRender(Form(), m_dir.Path(), "c.bin", 1234);
}

// No change of position comes from such a load; the diagram is the new capture's all the same,
// and the counter field keeps what it showed.
TEST_F(ViewerTest, ALoadThatLeavesThePositionShowsTheNewCapture) {
    for (int position : {0, 1234}) {
        // Both files have 5000 bytes, hence the same maximum of 4530, and the position stays valid
        // across the second load. The scroll bar then reports no change, so the redraw must come
        // from the load itself.
        WriteAll(m_dir.File("a.bin"), Noise(5000, 1));
        WriteAll(m_dir.File("b.bin"), Noise(5000, 77));
        Load(m_dir.File("a.bin"));
        Form().ScrollBar1->setValue(position);
        Form().Edit1->setText("kept");
        Load(m_dir.File("b.bin"));
        // Guards the premise: had the position moved, the field and the drawing would have been
        // renewed for that reason.
        ASSERT_EQ(Form().ScrollBar1->value(), position);
        EXPECT_EQ(Form().Edit1->text().toStdString(), "kept");
        ExpectWindowShowsRender(Form(), m_dir.Path(), "b.bin", position);
    }
}

// render of the last samples of a capture longer than the window takes: the window's own
// picture after a load of the capture's last 16,777,215 bytes, scrolled to its end.
TEST_F(ViewerTest, RenderOfTheLastSamplesOfALongCaptureIsTheWindowsPictureOfItsEnd) {
    const std::size_t length = 20u << 20;
    const std::size_t window = 16777215;
    std::string bytes(length, '\0');
    // Blocks of 1000 bytes alternate between noise on all eight bits and noise on bits 0 and 7
    // alone.
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(((i * 2654435761u) >> 13) & ((i / 1000) % 2 ? 0xFF : 0x81));
    WriteAll(m_dir.File("long.bin"), bytes);
    WriteAll(m_dir.File("last.bin"), bytes.substr(length - window));
    Load(m_dir.File("last.bin"));
    Form().ScrollBar1->setValue(Form().ScrollBar1->maximum());
    // Both positions are 470 bytes before the end. last.bin begins at 20971520 - 16777215 =
    // 4194305 of long.bin, and 4194305 + 16776745 = 20971050, which is length - 470.
    ASSERT_EQ(static_cast<std::size_t>(Form().ScrollBar1->value()), window - 470);
    ExpectWindowShowsRender(Form(), m_dir.Path(), "long.bin", static_cast<int>(length - 470));
}

// The exit code is 2 for arguments that are malformed, missing or out of range, and 1 when the
// input can't be read or the output can't be written. c.bin has two bytes, so position 1 is the
// last that can be drawn.
TEST(RenderCommand, OptionsAndFailures) {
    testsupport::TempDir dir;
    WriteAll(dir.File("c.bin"), "\x01\x02");
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"render", dir.File("c.bin"), "--position", "0", "-o", dir.File("a.png")}, 0},
        {{"render", dir.File("c.bin"), "--position", "0", "--size", "300x200", "-o",
          dir.File("b.png")},
         0},
        {{"render", dir.File("c.bin"), "--position", "1", "-o", dir.File("c.png")}, 0},
        // At or past the capture's end.
        {{"render", dir.File("c.bin"), "--position", "2", "-o", dir.File("d.png")}, 2},
        {{"render", dir.File("c.bin"), "--position", "16776746", "-o", dir.File("d.png")}, 2},
        {{"render", dir.File("c.bin"), "--position", "16776747", "-o", dir.File("d.png")}, 2},
        {{"render", dir.File("c.bin"), "--position", "x", "-o", dir.File("d.png")}, 2},
        {{"render", dir.File("c.bin"), "-o", dir.File("d.png")}, 2},
        {{"render", dir.File("c.bin"), "--position", "0", "--size", "big", "-o", dir.File("d.png")},
         2},
        {{"render", dir.File("missing"), "--position", "0", "-o", dir.File("d.png")}, 1},
        {{"render", dir.File("c.bin"), "--position", "0", "-o", "/nonexistent/dir/x.png"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto ran = testsupport::RunTool(argv, {.cwd = dir.Path()});
        EXPECT_EQ(ran.exit, c.exit) << ran.out << ran.err;
    }
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("b.png"))).size(), QSize(300, 200));
    // Each failing row but the last names d.png, so this one check shows that none of them left a
    // picture behind.
    EXPECT_FALSE(testsupport::Exists(dir.File("d.png")));
}
