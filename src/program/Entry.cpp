#include "program/Entry.h"

#include "app/AppState.h"
#include "app/Exception.h"
#include "journal/Journal.h"
#include "ui/QtTexts.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace program {

namespace {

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

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP close the main window as if the user had closed it.
void CloseOnSignals(QMainWindow* window) {
    if (g_signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buf[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        window->close();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(s, &sa, nullptr);
    }
}

void UseTahoma() {
    // Debian's fonts-wine ships a free "Tahoma" outside fontconfig's folders.
    static const char* kTahoma = "/usr/share/wine/fonts/tahoma.ttf";
    if (QFile::exists(kTahoma)) {
        QFontDatabase::addApplicationFont(kTahoma);
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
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
            application = std::make_unique<Application>(argc, argv);
            ui::InstallRussianQtTexts(application.get());
            UseTahoma();
            createForm(form);
            CloseOnSignals(form.get());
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

    JournalWrite("Программа завершена. Журнал закрыт.");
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
