/*
 * Runs the station from command line to exit status. Options are parsed and a fixture prepared for
 * each device before the QApplication exists, so a bad option or profile ends the program without
 * a display. The window's signals then reach the fixtures by panel number, and the fixtures report
 * back from their own threads. The fixtures are declared before the window and so outlive it;
 * their threads are joined before either is destroyed.
 */
#include "station_ui/Entry.h"

#include "serial/BenchPort.h"
#include "station_ui/CommandLine.h"
#include "station_ui/Fixture.h"
#include "station_ui/StationWindow.h"
#include "ui/Font.h"
#include "ui/QtTexts.h"
#include "ui/Signals.h"

#include <QApplication>

#include <algorithm>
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

// Qt aborts the process when a handler returns from a fatal message, so the fatal case during
// start-up has to exit here itself. Debug messages are dropped; the others keep Qt's own format.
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
    // _Exit skips destructors and atexit handlers: the application object is only half built here.
    std::_Exit(1);
}

} // namespace

int Run(int argc, char** argv) {
    StationOptions options;
    if (const int code = ParseCommandLine(argc, argv, &options, stdout, stderr); code >= 0) {
        return code;
    }
    if (options.devices.empty()) {
        options.devices.push_back(serial::DefaultDevice());
    }

    // Each fixture's station, prepared as the terminal's is: a bad profile or pattern, a runs
    // folder or database that cannot be had, ends the program before the window shows.
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        station::StationSettings settings;
        settings.profilePath = options.profile;
        settings.device = options.devices[i];
        // Without --runs the folder StationSettings starts with stays, as the two timeouts below
        // keep their defaults.
        if (options.runs) {
            settings.runs = *options.runs;
        }
        settings.results = options.results.value_or("");
        settings.stationId = options.station.value_or("");
        settings.operatorName = options.operatorName.value_or("");
        settings.serialPattern = options.serialPattern.value_or("");
        settings.startTimeout = options.startTimeout.value_or(settings.startTimeout);
        settings.silence = options.silence.value_or(settings.silence);
        auto fixture = std::make_unique<Fixture>(static_cast<int>(i + 1));
        std::string error;
        int status = 1;
        if (!fixture->Prepare(settings, &error, &status)) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            return status;
        }
        fixtures.push_back(std::move(fixture));
    }
    // This handler serves the constructor alone; the previous one is put back right after it.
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
    // Panels count from 1 and the vector from 0: panel 2 is fixtures.at(1).
    QObject::connect(&window, &StationWindow::SerialTyped, &window,
                     [&fixtures](int n, const QString& serial) {
                         fixtures.at(n - 1)->Serial(serial.toStdString());
                     });
    QObject::connect(&window, &StationWindow::AbortAsked, &window,
                     [&fixtures](int n) { fixtures.at(n - 1)->Abort(); });
    QObject::connect(&window, &StationWindow::Closing, &window, [&fixtures] {
        for (auto& f : fixtures) {
            f->End();
        }
    });
    // SIGTERM, SIGINT and SIGHUP end the shift as closing the window does.
    ui::CloseOnSignals(&window);
    ::signal(SIGPIPE, SIG_IGN);
    window.show();
    // By now the signals are connected, and what the threads queue for the window is delivered
    // once exec() runs.
    for (auto& f : fixtures) {
        f->Start(&window);
    }
    QApplication::exec();
    int status = 0;
    // End comes before Join here too, so an event loop that ended without Closing cannot leave
    // Join waiting for a serial number. The highest status wins: 0, 1, 0 gives 1.
    for (auto& f : fixtures) {
        f->End();
        status = std::max(status, f->Join());
    }
    return status;
}

} // namespace station_ui
