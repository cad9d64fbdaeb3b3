#pragma once

// A window that records from a pseudo-terminal the test writes, with ticks the test makes.
#include "support/WindowFixture.h"

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/SerialPort.h"
#include "serial/PairRun.h"
#include "ui/TextPane.h"

#include <QTimer>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A failure's line in the journal pane: its words, then the system's text without its line end.
inline std::string FailureLine(const std::string& words, int code) {
    std::string text = platform::ErrorText(static_cast<std::uint32_t>(code));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return words + text;
}
// The line a lost "8.dat" shows.
inline std::string WriteFailureLine(int code) {
    return FailureLine("Ошибка записи файла 8.dat err:", code);
}
// The line a port that failed or hung up shows.
inline std::string ReadFailureLine(int code) {
    return FailureLine("Ошибка чтения порта COM1 err:", code);
}

class RecordingTest : public WindowTest {
protected:
    std::uint32_t Waiting() {
        platform::ComStat st;
        platform::ClearCommError(AppState.portHandle, nullptr, &st);
        return st.cbInQue;
    }
    // Sends the bytes and waits, without running the event loop, until all of them wait at the
    // port, so that the next tick takes exactly them.
    void Send(const std::string& bytes) {
        const std::uint32_t before = Waiting();
        m_pty.Write(bytes);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Waiting() < before + bytes.size()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "bytes did not arrive";
            std::this_thread::yield();
        }
    }
    // A start whose ticks the test makes itself.
    void Start() {
        Form().Button1Click();
        Form().Timer1->stop();
    }
    std::string Buffer() const {
        return std::string(reinterpret_cast<const char*>(AppState.CaptureBuffer),
                           AppState.captureFill);
    }
    std::vector<std::string> Listing() const {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < Form().Memo2->LineCount(); ++i)
            v.push_back(Form().Memo2->Line(i));
        return v;
    }
    static std::vector<std::string> PairsOf(const std::string& bytes) {
        std::vector<std::string> v;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            v.push_back(serial::PairLine(static_cast<std::uint8_t>(bytes[i]),
                                         static_cast<std::uint8_t>(bytes[i + 1])));
        }
        return v;
    }
    // Whether another program could open the file now: the recording no longer holds it.
    static bool FreeToOpen(const std::string& path) {
        const platform::Handle h =
            platform::CreateFile(path, platform::Access::Read, platform::Disposition::OpenExisting);
        platform::CloseHandle(h);
        return h != platform::kInvalidHandle;
    }
    std::vector<std::string> JournalPane() const {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < Form().Memo1->LineCount(); ++i)
            v.push_back(Form().Memo1->Line(i));
        return v;
    }
    TForm1& Form() const { return *m_form; }
};

} // namespace testsupport
