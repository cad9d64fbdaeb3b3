// The recording's handlers: start, tick and stop.
#include "ui/Unit1.h"

#include "app/AppState.h"
#include "platform/File.h"
#include "platform/SerialPort.h"
#include "serial/PairRun.h"
#include "serial/Recording.h"
#include "ui/TextPane.h"

#include <QLineEdit>
#include <QTimer>

#include <cstring>

void TForm1::Button1Click() {
    AppState.receivedTotal = 0;
    AppState.plotX = 0;
    AppState.plotPrevSample = 0;
    AppState.captureFill = 0;
    AppState.dumpPos = 0;
    // A capture file still held (an unstopped recording, a loaded "8.dat") is closed first, so
    // that the new "8.dat" can be created instead of being lost to the held one.
    serial::CloseCaptureFile();
    AppState.captureFile = platform::CreateFile(serial::kCaptureFileName, platform::Access::Write,
                                                platform::Disposition::CreateAlways);
    platform::PurgeComm(AppState.portHandle, platform::kPurgeAll);
    Timer1->start();
}

void TForm1::Timer1Timer() {
    // The tick never waits on the line: it takes only what already waits.
    std::uint8_t block[serial::kBlockSize];
    const serial::TickResult r = serial::TakeTick(block);
    if (r.overflow) {
        Timer1->stop();
        Memo1->AddLine("Буфер памяти перегружен, остановка");
    }
    if (AppState.dumpPos + 1 < AppState.captureFill) {
        const std::uint32_t pairs = (AppState.captureFill - AppState.dumpPos) / 2;
        auto* run = Memo2->Lines().LastRunAs<serial::PairRun>();
        if (run == nullptr) {
            run = &Memo2->Lines().AppendRun<serial::PairRun>();
        }
        run->Append(AppState.CaptureBuffer + AppState.dumpPos, pairs);
        AppState.dumpPos += 2 * pairs;
        Memo2->LinesAppended();
    }
    AppState.receivedTotal += r.count;
    Edit1->setText(QString::number(AppState.receivedTotal));
}

void TForm1::Button2Click() {
    Timer1->stop();
    serial::CloseCaptureFile();
}
