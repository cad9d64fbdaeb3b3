#include "station_ui/PanelState.h"

namespace station_ui {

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

} // namespace station_ui
