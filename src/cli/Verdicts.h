#pragma once

#include "check/Checker.h"
#include "cmdline/Options.h"
#include "files/ReplacingOutput.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The statuses of a check: the board passed, it failed, or it was not judged (the test did not
// run to its end, with the reason in the verdict). A failed board and a test that could not run
// never share a status.
using cmdline::kBoardFailed;
using cmdline::kBoardPassed;
using cmdline::kCheckNotRun;

// The options that check and record --check share, for their helps.
extern const cmdline::OptionDefinition kFormatOption;
extern const cmdline::OptionDefinition kJunitOption;
cmdline::ExitTable CheckExits();
// record's: --check PROFILE, --keep-recording after the verdict is known, and how long a live
// check waits for the board's first byte and for the next one.
extern const cmdline::OptionDefinition kCheckOption;
extern const cmdline::OptionDefinition kKeepRecordingOption;
extern const cmdline::OptionDefinition kStartTimeoutOption;
extern const cmdline::OptionDefinition kSilenceOption;
inline constexpr double kDefaultStartTimeout = 10;
inline constexpr double kDefaultSilence = 1;

// Why a run stopped before its verdict was decided: the board is then not judged.
struct Cut {
    check::Reason reason = check::Reason::None;
    std::string why;
};

// What check and record --check share: the profile, the checker fed with the capture, and the
// verdict delivered on standard output (text or JSON) and in the JUnit file.
class VerdictRun {
public:
    // Reads --format and --junit, loads the profile, and opens the JUnit file's temporary file.
    // False, with the message on err and *code the status to end with, when any is wrong (2) or
    // the JUnit file cannot be made (3). input: the capture's path, which no output may be.
    bool Prepare(const cmdline::Options& options, const std::string& profilePath,
                 const std::string& input, std::FILE* err, int* code);
    check::Checker& Checker() { return *m_checker; }
    // Writes the verdict (to out) and the JUnit file (suite: the capture's name); returns its
    // status: passed, failed, or not judged, also when an output could not be written (the
    // JUnit file's reason is on the error stream given to Prepare; standard output's is said at
    // the end). A run cut before its verdict was decided (a live check's line or operator, a
    // capture that could not be read) is not judged for that reason, never a failed board.
    int Deliver(std::FILE* out, std::string_view suite, const std::optional<Cut>& cut = {});

private:
    std::unique_ptr<check::Checker> m_checker;
    bool m_json = false;
    std::unique_ptr<files::ReplacingOutput> m_junit;
    // Where the JUnit file's failure is said.
    const cmdline::Options* m_options = nullptr;
    std::FILE* m_err = nullptr;
};

// record's --check, --junit and --keep-recording: a VerdictRun in *run when --check is given
// (capture: the file being recorded; reporting: --report is given). False, with the message on
// err and *code the status to end with, when they do not fit or the profile is bad.
bool PrepareLiveCheck(const cmdline::Options& options, const std::string& capture, bool reporting,
                      std::FILE* err, std::optional<VerdictRun>* run, int* code);

} // namespace cli
