#include "station_ui/Entry.h"

#include "check/Profile.h"
#include "station_ui/CommandLine.h"
#include "station_ui/StationWindow.h"
#include "ui/Font.h"
#include "ui/QtTexts.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace station_ui {

namespace {

constexpr const char* kName = "printer-bench-station";

// Without a display Qt ends the process from inside the application object's constructor: its
// fatal message becomes one plain line and status 1.
bool g_startingGui = false;

void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!g_startingGui || type != QtFatalMsg) {
        if (type != QtDebugMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "%s: cannot open the display %s; set DISPLAY to a running display, or "
                 "QT_QPA_PLATFORM=offscreen to run without one\n",
                 kName, display != nullptr && *display ? display : "(DISPLAY is not set)");
    std::fflush(stderr);
    std::_Exit(1);
}

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the shift as closing the window does.
void CloseOnSignals(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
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
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int Run(int argc, char** argv) {
    StationOptions options;
    if (const int code = ParseCommandLine(argc, argv, &options, stdout, stderr); code >= 0) {
        return code;
    }
    const check::LoadedProfile loaded = check::LoadProfile(options.profile);
    if (!loaded.profile) {
        std::fprintf(stderr, "%s: %s\n", kName, loaded.error.Text().c_str());
        return 2;
    }

    const QtMessageHandler previous = qInstallMessageHandler(StartMessages);
    g_startingGui = true;
    QApplication application(argc, argv);
    g_startingGui = false;
    qInstallMessageHandler(previous);
    ui::InstallRussianQtTexts(&application);
    ui::UseWindowFont();

    QStringList devices;
    for (const std::string& d : options.devices) {
        devices << QString::fromStdString(d);
    }
    StationWindow window(devices);
    if (!options.beep) {
        window.SetBeep({});
    }
    CloseOnSignals(&window);
    window.show();
    QApplication::exec();
    return 0;
}

} // namespace station_ui
