#include "program/Entry.h"

#include "app/AppState.h"
#include "app/Exception.h"
#include "journal/Journal.h"
#include "ui/Font.h"
#include "ui/QtTexts.h"
#include "ui/Signals.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace program {

namespace {

constexpr const char* kClosingLine = "Программа завершена. Журнал закрыт.";

// An exception cannot travel through Qt's event loop: the first one that escapes a handler is
// kept, the loop ends, and the entry rethrows it where the loop was run.
class Application : public QApplication {
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (!m_escaped) {
                m_escaped = std::current_exception();
            }
            exit(0);
            return false;
        }
    }

    void RethrowEscaped() {
        if (m_escaped) {
            std::exception_ptr e = std::exchange(m_escaped, nullptr);
            std::rethrow_exception(e);
        }
    }

private:
    std::exception_ptr m_escaped;
};

// Without a display (none named, or the one named refuses) Qt ends the process from inside the
// application object's constructor. While that object is made, Qt's messages are held here; a
// fatal one instead ends the run as a closed window would: one plain line on stderr, the
// journal's closing line, status 1.
bool g_startingGui = false;
std::vector<QString> g_heldMessages;

std::string NoDisplayLine() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v != nullptr ? v : "");
    };
    const std::string platform = env("QT_QPA_PLATFORM");
    const std::string display = env("DISPLAY").empty() ? env("WAYLAND_DISPLAY") : env("DISPLAY");
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) {
        return "printer-bench: the window cannot start on QT_QPA_PLATFORM=" + platform +
               "; unset it to use the display, or set QT_QPA_PLATFORM=offscreen to run without one";
    }
    if (display.empty()) {
        return "printer-bench: no display to open (DISPLAY and WAYLAND_DISPLAY are not set); set "
               "DISPLAY to a running X display, or QT_QPA_PLATFORM=offscreen to run without one";
    }
    return "printer-bench: cannot open the display " + display +
           " (no server there, or it refuses this user); set DISPLAY to a running display, or "
           "QT_QPA_PLATFORM=offscreen to run without one";
}

void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!g_startingGui) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    if (type != QtFatalMsg) {
        g_heldMessages.push_back(qFormatLogMessage(type, context, message));
        return;
    }
    std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
    std::fflush(stderr);
    JournalWrite(kClosingLine);
    JournalClose();
    std::_Exit(1);
}

std::unique_ptr<Application> MakeApplication(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(StartMessages);
    g_startingGui = true;
    auto application = std::make_unique<Application>(argc, argv);
    g_startingGui = false;
    qInstallMessageHandler(previous);
    for (const QString& held : g_heldMessages) {
        std::fprintf(stderr, "%s\n", qPrintable(held));
    }
    g_heldMessages.clear();
    return application;
}

void DefaultForm(std::unique_ptr<TForm1>& holder) {
    ui::CreateForm(holder);
}

} // namespace

void ShowException(const std::string& message) {
    std::fprintf(stderr, "printer-bench: %s\n", message.c_str());
    if (qApp != nullptr) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8("Контроллер принтера"),
                        QString::fromStdString(message), QMessageBox::Ok);
        box.setObjectName("ShowException");
        box.exec();
    }
}

int WinMain(int argc, char** argv, const FormFactory& createForm) {
    JournalOpen();
    JournalWrite("Журнал начат. Запуск программы.");

    std::unique_ptr<Application> application;
    std::unique_ptr<TForm1> form;
    try {
        try {
            application = MakeApplication(argc, argv);
            ui::InstallRussianQtTexts(application.get());
            ui::UseWindowFont();
            createForm(form);
            ui::CloseOnSignals(form.get());
            form->show();
            QApplication::exec();
            application->RethrowEscaped();
        } catch (const app::Exception&) {
            throw;
        } catch (...) {
            throw app::Exception("");
        }
    } catch (const app::Exception& e) {
        ShowException(e.Message());
    }

    JournalWrite(kClosingLine);
    JournalClose();
    // The window, then the application object, go only after the closing line.
    form.reset();
    application.reset();
    return 0;
}

int WinMain(int argc, char** argv) {
    return WinMain(argc, argv, DefaultForm);
}

} // namespace program
