// The window's part in recording: its handlers hand the work to the capture's owner, and it
// shows what a recording hands it.
#include "ui/Unit1.h"

#include "serial/PairRun.h"
#include "ui/TextPane.h"

#include <QLineEdit>
#include <QTimer>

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
        Timer1->start();
    } else {
        Timer1->stop();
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
    Edit1->setText(QString::number(receivedTotal));
}
