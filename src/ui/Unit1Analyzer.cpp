// The window's part in analysis: the analyzer's handler.
#include "ui/Unit1.h"

#include "analyzer/Analyzer.h"
#include "analyzer/ReportRun.h"
#include "app/AppState.h"
#include "ui/TextPane.h"

// Memo2 is also where a recording lists its pairs, so they go too; LinesAppended comes last, once
// the report is whole, even with nothing loaded.
void TForm1::smAn() {
    Memo2->Clear();
    Memo2->show();
    if (AppState.loadedLength != 0) {
        auto& report = Memo2->Lines().AppendRun<analyzer::ReportRun>();
        analyzer::AnalyzeCapture(std::span(AppState.CaptureBuffer).first(AppState.loadedLength),
                                 report);
    }
    Memo2->LinesAppended();
}
