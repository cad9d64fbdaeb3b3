/*
 * Puts the board's line settings on a port and keeps the open port in AppState.portHandle, which
 * the next OpenPort closes before it opens another.
 */
#include "serial/PortLink.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "journal/Journal.h"

namespace serial {

// ApplyLineSettings writes kTwoStopBits as a fixed choice, so a change of the board's constant has
// to stop the build here.
static_assert(board::kStopBits == 2, "the board's line has two stop bits");

void ApplyLineSettings(platform::Dcb& d, std::uint32_t baud) {
    d.BaudRate = baud;
    d.ByteSize = board::kDataBits;
    d.Parity = 0;
    d.StopBits = platform::kTwoStopBits;
    d.flags &= ~platform::dcb::kDtrControlMask; // DTR held off, no handshake
    d.flags &= ~platform::dcb::kRtsControlMask; // RTS held off, no handshake
}

} // namespace serial

void OpenPort(std::string name, std::uint32_t baud) {
    if (AppState.portHandle != platform::kNoHandle) {
        platform::CloseHandle(AppState.portHandle);
        JournalWrite("закрытие дескриптора порта");
    }
    AppState.portHandle = platform::OpenSerialPort(name);
    JournalWrite("Открытие файла последовательного порта");

    platform::Dcb settings;
    platform::GetCommState(AppState.portHandle, &settings);
    serial::ApplyLineSettings(settings, baud);
    platform::SetCommState(AppState.portHandle, settings);
    JournalWrite("Параметры порта заменены");
    // These are the values asked for, taken from the local settings and not read back from the
    // port.
    JournalWrite(std::to_string(settings.BaudRate));
    JournalWrite(std::to_string(platform::dcb::DtrControl(settings)));
}
