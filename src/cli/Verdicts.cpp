/*
 * Sets up a check from the command's options and turns the checker's result into output and an
 * exit status. Prepare comes first: it reads the options, holds outputs against inputs, loads the
 * profile and makes the checker that the caller feeds. Deliver then finishes that checker, writes
 * the verdict and commits the JUnit file. A live recording enters through PrepareLiveCheck, which
 * makes a run only for --check, and leaves through DeliverLive, which first asks whether a
 * shortened recording was decided.
 */
#include "cli/Verdicts.h"

#include "cmdline/ExitCodes.h"
#include "files/OutputPath.h"
#include "files/StandardStreams.h"

namespace cli {

const cmdline::OptionDefinition kFormatOption = {
    "format", 0, "NAME", "the verdict as text (default) or json (one object)"};
const cmdline::OptionDefinition kJunitOption = {
    "junit", 0, "FILE",
    "also the verdict as JUnit XML, a test case a check: written whole, and\n"
    "                          only once the check has run"};
cmdline::ExitTable CheckExits() {
    return {{kBoardPassed, "PASS: the board does what the profile says"},
            {kBoardFailed, "FAIL: the board is bad (the failed checks say what, and where)"},
            {cmdline::kUsage, "bad options or a bad profile (its file:line:column says where)"},
            {kCheckNotRun, "the check could not run to its end: the capture could not be read, "
                           "or the\nverdict or the JUnit file could not be written"}};
}
const cmdline::OptionDefinition kCheckOption = {
    "check", 0, "PROFILE",
    "judge the board while recording, as check does: stop at the first\n"
    "                          FAIL or once the sequence is complete; the verdict on standard\n"
    "                          output"};
const cmdline::OptionDefinition kKeepRecordingOption = {
    "keep-recording", 0, nullptr,
    "with --check: record on to --bytes, --duration or a signal after\n"
    "                          the verdict is known, and judge the whole recording"};

// *code is set to kUsage at the start, so each early return keeps that status unless it sets
// another. The value means something only when the result is false.
bool VerdictRun::Prepare(const cmdline::Options& options, const std::string& profilePath,
                         std::vector<files::NamedInput> inputs,
                         std::vector<files::NamedOutput> outputs, std::FILE* out, std::FILE* err,
                         int* code) {
    *code = cmdline::kUsage;
    const std::string format = options.Value("format", "text");
    if (format != "text" && format != "json") {
        options.Usage(err, "--format takes text or json");
        return false;
    }
    m_json = format == "json";
    const std::string junit = options.Value("junit");
    // An absent --junit passes; one given empty or as "-" is refused, because standard output
    // already carries the verdict.
    if (options.Has("junit") && (junit.empty() || junit == "-")) {
        options.Usage(err, "--junit takes a file name; the verdict itself goes to standard output");
        return false;
    }
    // The profile, standard output and the JUnit file join the caller's lists, so one call judges
    // them together before the JUnit output is created.
    inputs.push_back({"profile", profilePath});
    outputs.push_back({"", "-"});
    if (options.Has("junit")) {
        outputs.push_back({"--junit", junit});
    }
    if (const std::string problem =
            files::OutputsProblem(outputs, inputs, files::StreamDescriptor(out));
        !problem.empty()) {
        options.Usage(err, problem);
        return false;
    }
    const check::LoadedProfile loaded = check::LoadProfile(profilePath);
    if (!loaded.profile) {
        std::fprintf(err, "printer-bench-cli %s: %s\n", options.Command().c_str(),
                     loaded.error.Text().c_str());
        return false;
    }
    m_checker = std::make_unique<check::Checker>(*loaded.profile);
    // Made last, so that a bad option or profile ends the run before a JUnit output exists. A
    // failure here is no usage error, hence 3 in place of 2.
    if (options.Has("junit")) {
        m_junit = std::make_unique<files::ReplacingOutput>();
        if (!m_junit->Create(junit)) {
            options.Fail(err, m_junit->Error());
            *code = kCheckNotRun;
            return false;
        }
        // Deliver reports a failed commit through these pointers, so the options and the error
        // stream must outlive the run.
        m_options = &options;
        m_err = err;
    }
    return true;
}

// True with *run left untouched means a plain recording, so the caller must look at *run before
// feeding a checker.
bool PrepareLiveCheck(const cmdline::Options& options, const std::string& capture, bool reporting,
                      std::FILE* out, std::FILE* err, std::optional<VerdictRun>* run, int* code) {
    *code = cmdline::kUsage;
    if (!options.Has("check")) {
        if (options.Has("junit") || options.Has("keep-recording")) {
            options.Usage(err, "--junit and --keep-recording go with --check");
            return false;
        }
        // Without --check there is no Prepare to compare the outputs, so it is done here.
        std::vector<files::NamedOutput> outputs{{"-o", capture}};
        if (reporting) {
            outputs.push_back({"", "-"}); // the live report
        }
        if (const std::string problem =
                files::OutputsProblem(outputs, {}, files::StreamDescriptor(out));
            !problem.empty()) {
            options.Usage(err, problem);
            return false;
        }
        return true;
    }
    if (capture == "-" || reporting) {
        options.Usage(err, "--check writes its verdict to standard output: -o must name a file, "
                           "and --report cannot go with it");
        return false;
    }
    // The run must exist before Prepare can fill it, so *run holds an object even when Prepare
    // fails: go by the returned value.
    run->emplace();
    return (*run)->Prepare(options, options.Value("check"), {}, {{"-o", capture}}, out, err, code);
}

// A cut matters only while the checker is undecided: no verdict is written then, the JUnit file is
// not committed, and the status is 3. A recording cut after the decision is delivered as usual.
int VerdictRun::DeliverLive(std::FILE* out, std::FILE* err, std::string_view suite, bool cutShort) {
    if (cutShort && !m_checker->Decided()) {
        std::fprintf(err, "printer-bench-cli record: the recording stopped before the check was "
                          "decided: the board was not judged\n");
        return kCheckNotRun;
    }
    return Deliver(out, suite);
}

int VerdictRun::Deliver(std::FILE* out, std::string_view suite) {
    const check::Verdict verdict = m_checker->Finish();
    const std::string text = m_json ? check::VerdictJson(verdict) : check::VerdictText(verdict);
    std::fwrite(text.data(), 1, text.size(), out);
    // A lost standard output is said once, by the program's end, which keeps this status.
    bool delivered = std::fflush(out) == 0 && !std::ferror(out);
    // Still written when standard output failed, so that losing one output does not cost the
    // other.
    if (m_junit) {
        const std::string xml = check::VerdictJunit(verdict, suite);
        std::fwrite(xml.data(), 1, xml.size(), m_junit->Stream());
        if (!m_junit->Commit()) {
            m_options->Fail(m_err, m_junit->Error());
            delivered = false;
        }
    }
    // A lost output outranks the verdict: a passed board whose JUnit file could not be committed
    // gives 3, not 0, and a failed one gives 3, not 1.
    if (!delivered) {
        return kCheckNotRun;
    }
    return verdict.Passed() ? kBoardPassed : kBoardFailed;
}

} // namespace cli
