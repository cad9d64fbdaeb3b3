// The window's part in recording: its handlers hand the work to the capture's owner, and it
// shows what a recording hands it.
#include "ui/Unit1.h"

#include "serial/PairRun.h"
#include "ui/TextPane.h"

#include <QLineEdit>
#include <QTimer>

namespace {
// While bytes flow, the counter field shows every eighth tick's total (about six times a
// second), or sooner once 150 ms have passed since it last showed one, so it is never more than
// about 180 ms behind; each redraw of the field costs more than the rest of a tick.
constexpr int kTicksPerCount = 8;
constexpr qint64 kCountFoldMs = 150;
} // namespace

void TForm1::Button1Click() {
    capture::Start(*this);
}

void TForm1::Timer1Timer() {
    capture::Tick(*this);
}

void TForm1::Button2Click() {
    capture::Stop(*this);
}

void TForm1::SetTimer(bool on) {
    if (on) {
        // The first tick of a recording shows its total at once.
        m_totalDue = false;
        m_countShown.invalidate();
        Timer1->start();
    } else {
        Timer1->stop();
        // The recording's ticks end: the field shows the exact total.
        if (m_totalDue) {
            ShowCount(m_lastTotal);
        }
    }
}

void TForm1::ListPairs(std::span<const std::uint8_t> bytes) {
    auto* run = Memo2->Lines().LastRunAs<serial::PairRun>();
    if (run == nullptr) {
        run = &Memo2->Lines().AppendRun<serial::PairRun>();
    }
    run->Append(bytes);
    Memo2->LinesAppended();
}

void TForm1::ShowTotal(std::uint32_t receivedTotal) {
    // A total that stands still (a quiet tick) is shown at once, as is one of a tick that ran
    // without the timer (the tick that stopped the recording); a moving one is folded.
    const bool moving = receivedTotal != m_lastTotal;
    m_lastTotal = receivedTotal;
    if (moving && Timer1->isActive() && m_countShown.isValid() &&
        m_ticksFolded + 1 < kTicksPerCount && m_countShown.elapsed() < kCountFoldMs) {
        ++m_ticksFolded;
        m_totalDue = true;
        return;
    }
    ShowCount(receivedTotal);
}

void TForm1::ShowCount(std::uint32_t total) {
    m_totalDue = false;
    m_ticksFolded = 0;
    m_countShown.start();
    // The same text again would only redraw the field: a text typed into it or a scroll
    // position differs, and is replaced as before.
    const QString text = QString::number(total);
    if (Edit1->text() != text) {
        Edit1->setText(text);
    }
}
