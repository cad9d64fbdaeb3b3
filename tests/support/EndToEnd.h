#pragma once

// The real window under a test's own X server, driven as a technician drives it: xdotool for
// the mouse and keys, xclip for the clipboard, screenshots for what it shows.
#include "support/TestSupport.h"
#include "support/Xserver.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace testsupport {

using namespace std::chrono_literals;

inline bool Have(const char* path) {
    return ::access(path, X_OK) == 0;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"}) {
            if (!Have(tool))
                GTEST_SKIP() << tool << " is not installed; scripts/setup.sh installs it";
        }
        m_x = std::make_unique<testsupport::Xserver>();
        ASSERT_TRUE(m_x->Up()) << "Xvfb did not start";
    }
    std::map<std::string, std::string> Env() const { return {{"DISPLAY", m_x->Name()}}; }
    std::string Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return testsupport::RunTool(args, {.env = Env(), .timeout = 60s}).out;
    }
    // A click at a point of the window's client area.
    void Click(int x, int y) {
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y + m_dy)});
        Xdotool({"click", "1"});
        std::this_thread::sleep_for(300ms);
    }
    void Shoot(const std::string& name, const QImage& shot) {
        if (const char* dir = std::getenv("PRINTER_BENCH_SCREENSHOTS"); dir != nullptr && *dir) {
            shot.copy(0, 0, 1024, 600).save(QString::fromStdString(std::string(dir) + "/" + name));
        }
    }
    std::vector<std::string> Windows(pid_t pid) {
        std::istringstream in(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
        std::vector<std::string> ids;
        for (std::string id; in >> id;)
            ids.push_back(id);
        return ids;
    }

    // Waits until the program shows its window, painted, and takes where its client area begins:
    // the journal pane's white inside starts at (8, 8) plus its frame, as many pixels down as
    // to the right.
    bool ShowsItsWindow(Child& app, std::string* mainWindow) {
        const bool shown = WaitFor([&] {
            auto w = Windows(app.Pid());
            if (!w.empty())
                *mainWindow = w.front();
            return !w.empty() && app.Catches(SIGTERM);
        });
        const bool painted = shown && WaitFor([&] {
            const QImage shot = m_x->Screenshot();
            int top = -1, left = -1;
            for (int y = 0; y < 200 && top < 0; ++y) {
                if ((shot.pixel(100, y) & 0xffffff) == 0xffffff)
                    top = y;
            }
            for (int x = 0; top >= 0 && x < 100 && left < 0; ++x) {
                if ((shot.pixel(x, top + 5) & 0xffffff) == 0xffffff)
                    left = x;
            }
            m_dy = top - left;
            return top >= 0 && left >= 0 && m_dy > 0 && m_dy < 60;
        });
        std::this_thread::sleep_for(300ms);
        return painted;
    }
    // Starts the window in the folder with COM1 named to the device, and waits until it shows.
    bool StartWindow(const std::string& cwd, const std::string& device) {
        auto env = Env();
        env["PRINTER_BENCH_COM1"] = device;
        env["QT_QPA_PLATFORM"] = "xcb";
        m_app = std::make_unique<Child>(std::vector<std::string>{PRINTER_BENCH_BIN}, cwd, env,
                                        true);
        return ShowsItsWindow(*m_app, &m_window);
    }
    // "Открыть файл", the path typed into the dialog, Return.
    bool LoadThroughTheDialog(Child& app, const std::string& mainWindow, const std::string& path) {
        Click(391 + 45, 70 + 12);
        std::string dialog;
        if (!WaitFor([&] {
                for (const auto& w : Windows(app.Pid()))
                    if (w != mainWindow)
                        dialog = w;
                return !dialog.empty();
            })) {
            return false;
        }
        std::this_thread::sleep_for(500ms);
        Xdotool({"windowfocus", "--sync", dialog});
        Xdotool({"type", "--delay", "10", path});
        Xdotool({"key", "Return"});
        return WaitFor([&] { return Windows(app.Pid()).size() == 1; });
    }
    // The clipboard's text, as another program pastes it.
    std::string Clipboard() {
        return RunTool({"/usr/bin/xclip", "-o", "-selection", "clipboard"},
                       {.env = Env(), .timeout = 60s})
            .out;
    }

    std::unique_ptr<testsupport::Xserver> m_x;
    std::unique_ptr<Child> m_app; // the window's program, once started
    std::string m_window;         // its main window
    int m_dy = 0; // the menu bar's height: where the client area starts on the screen
};

inline bool Black(const QImage& img, int x, int y) {
    return (img.pixel(x, y) & 0xffffff) == 0;
}

} // namespace testsupport
