/*
 * Keeps the shift's counters and words the reason for an unjudged board. Both functions depend
 * only on their arguments, so the caller must know whether a serial number is new.
 */
#include "station_ui/PanelState.h"

namespace station_ui {

// Each attempt raises tested and one verdict counter, while the board counters move only on a
// first attempt. A board that fails and then passes gives tested 2, failed 1, passed 1, boards 1,
// passedFirstTime 0.
void Count(Tally& tally, Verdict verdict, bool firstOfSerial) {
    ++tally.tested;
    switch (verdict) {
    case Verdict::Pass:
        ++tally.passed;
        break;
    case Verdict::Fail:
        ++tally.failed;
        break;
    case Verdict::NotJudged:
        ++tally.notJudged;
        break;
    }
    if (firstOfSerial) {
        ++tally.boards;
        if (verdict == Verdict::Pass) {
            ++tally.passedFirstTime;
        }
    }
}

std::string OperatorReason(check::Reason reason, const std::string& why) {
    const char* words = "";
    switch (reason) {
    case check::Reason::None:
        break;
    case check::Reason::NoBoard:
        words = "Плата не отвечает: проверьте питание и кабель";
        break;
    case check::Reason::Silent:
        words = "Плата замолчала во время проверки";
        break;
    case check::Reason::Device:
        words = "Порт отказал или отключён";
        break;
    case check::Reason::Stopped:
        words = "Проверка прервана оператором";
        break;
    case check::Reason::Short:
        words = "Запись кончилась раньше прогона";
        break;
    case check::Reason::Empty:
        words = "Пустая запись: нечего оценивать";
        break;
    case check::Reason::Io:
        words = "Файлы проверки не записаны";
        break;
    }
    // No sentence was chosen, as for Reason::None, so the station's words stand alone, without a
    // leading line break.
    if (*words == '\0') {
        return why;
    }
    return why.empty() ? std::string(words) : std::string(words) + "\n" + why;
}

} // namespace station_ui
