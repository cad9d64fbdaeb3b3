/*
 * Judges a capture against a good board's profile, or with --learn writes such a profile from a
 * known-good capture. Check tells the two uses apart by their options and passes the second on to
 * Learn before it touches a file. Both read the capture in pieces and feed them in order to an
 * object that keeps its state from one piece to the next: the learner, which gives the profile's
 * text at the end, or the checker inside the VerdictRun, which delivers the verdict. On both paths
 * CommandFiles holds the files, so their names are registered with it before the capture is
 * opened.
 */
#include "cli/Commands.h"
#include "run/VerdictRun.h"

#include "board/Board.h"
#include "check/Learn.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/ExitCodes.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cli {

namespace {

// 65,536 bytes: the size of one read while learning, and the most the checker is fed at a time.
constexpr std::size_t kPiece = 1 << 16;

// A margin in percent: a number from 0 to 1000.
bool ParsePercent(const std::string& text, double* share) {
    double v = 0;
    // The text 0 skips the parser and leaves v at 0. Other texts must parse and be at most 1000.
    // The result is a share, not a percentage: "20" gives 0.2 and "1000" gives 10. On a refusal
    // *share is left as it was.
    if (text != "0" && (!cmdline::ParsePositiveNumber(text, &v) || v > 1000)) {
        return false;
    }
    *share = v / 100;
    return true;
}

// Reads the whole golden capture and tests what was learned before the output is created, so each
// refusal on the way ends with no profile made. Check has already made sure that both --learn and
// -o were given.
int Learn(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    check::LearnMargins margins;
    // Without the option the margin keeps the value LearnMargins starts with; the parser writes to
    // it only on success.
    if (options.Has("time-margin") && !ParsePercent(options.Value("time-margin"), &margins.time)) {
        return options.Usage(err, "--time-margin takes a percentage from 0 to 1000");
    }
    if (options.Has("rate-margin") && !ParsePercent(options.Value("rate-margin"), &margins.rate)) {
        return options.Usage(err, "--rate-margin takes a percentage from 0 to 1000");
    }
    const std::string golden = options.Value("learn");
    const std::string target = options.Value("output");
    // Check has seen that -o is there, so an empty value here means that it was given an empty
    // name.
    if (target.empty()) {
        return options.Usage(err, "-o takes a file name (- for standard output)");
    }
    cmdline::CommandFiles io(options, out, err);
    // The one output registered here, and so the one that io.Stream(0) stands for when the profile
    // is written.
    io.Output("-o", target);
    io.Input("golden capture", golden);
    // The order matters: the capture is opened only if the check of the names passed. Either
    // failure leaves its exit code in io, so one return serves both.
    if (!io.Check() || !io.OpenCapture(golden)) {
        return io.Status();
    }
    files::CaptureReader& reader = io.Reader();
    check::Learner learner;
    files::ReadBuffer piece(kPiece);
    // Each read overwrites the last one, so the learner has to take what it needs from a piece
    // during Feed. A count of 0 ends the loop at the end of the capture and after a read error
    // alike, which is why Failed() is asked next.
    for (std::size_t n; (n = reader.Read(piece.data(), piece.size())) > 0;) {
        learner.Feed(piece.Span().first(n));
    }
    if (reader.Failed()) {
        return io.Fail(reader.Error());
    }
    // An empty capture and one without a change share this refusal; the sample count then picks
    // the wording, so an empty one is not described as showing no change.
    if (learner.Samples() == 0 || !learner.AnyChange()) {
        return options.Usage(err, std::string("the golden capture ") +
                                      (learner.Samples() == 0 ? "is empty"
                                                              : "shows no change of a sensor line") +
                                      ": a profile learned from it would pass a dead board; learn "
                                      "from a good board's run");
    }
    if (learner.TooManyChanges()) {
        return options.Usage(err, "the golden capture has more than " +
                                      std::to_string(check::kMaxLearnedChanges) +
                                      " changes of its sensor lines: learn from one board's run");
    }
    // The text is built whole in memory, with the margins applied and the source named in it. A
    // golden capture given as - is named "standard input".
    const std::string text = learner.File(margins, golden == "-" ? "standard input" : golden);
    // The profile is made only once it is known: a refused golden capture leaves no file.
    if (!io.Create()) {
        return io.Status();
    }
    std::fwrite(text.data(), 1, text.size(), io.Stream(0));
    // Standard output's failure is said on the way out, with check's status for it.
    return io.Commit(true);
}

} // namespace

// The positional arguments are left unchecked here because their number depends on the use: none
// with --learn, where the golden capture is the option's value, and one otherwise. Check does the
// counting itself. The fields are designated initializers, which C++ wants in the order of the
// struct's declaration.
cmdline::Definition CheckDefinition() {
    return {
        .name = "check",
        .synopsis =
            "--profile PROFILE [OPTIONS] CAPTURE\n       printer-bench-cli check --learn GOLDEN -o "
            "PROFILE [OPTIONS]",
        .description =
            "Checks a capture against the profile of a good board (- reads standard input), the\n"
            "whole capture of any size read in pieces: each expected change of a sensor line in\n"
            "order, with its steps and its time since the previous one, and the run's rules. "
            "Prints\n"
            "each check with PASS, FAIL or SKIP, what was expected, what was found and where "
            "(the\n"
            "sample and its time at " +
            board::LinePaceText() +
            " samples a second), then the verdict on the last line: PASS,\n"
            "FAIL, or NOT JUDGED with the reason (the capture is empty, ends before the run does\n"
            "or could not be read). It is judged by the capture's own time: an expected change\n"
            "fails once its window has passed, the run's end rules only once the run's end is\n"
            "in the capture, and nothing after the run's end is judged.\n"
            "--learn writes the profile of a known-good capture instead: a commented TOML file\n"
            "to edit by hand, which passes its own capture.",
        .options = {{"profile", 0, "FILE", "the profile to check against (TOML)"},
                    run::kFormatOption,
                    run::kJunitOption,
                    run::kNameOption,
                    {"learn", 0, "GOLDEN",
                     "learn the profile of this known-good capture (- reads standard input)"},
                    {"output", 'o', "FILE",
                     "with --learn: where the profile goes (- for standard output)"},
                    {"time-margin", 0, "PERCENT",
                     "with --learn: widen each time window by this share of it on both\n"
                     "                          sides, at least 0.01 s (default 20)"},
                    {"rate-margin", 0, "PERCENT",
                     "with --learn: allow this much above the golden board's peak step\n"
                     "                          rate (default 10)"}},
        .inputs = cmdline::Inputs::Unchecked,
        .exits = run::CheckExits(),
        .exitNote =
            "  With --learn: 0 the profile was written, 2 bad options or a golden capture\n"
            "  that is empty, shows no change or too many, 3 the golden capture could not\n"
            "  be read or the profile not written.\n",
        .ioFailure = cmdline::kCheckNotRun,
        .examples = "  printer-bench-cli check --learn golden.dat -o board.toml\n"
                    "  printer-bench-cli check --profile board.toml 8.dat\n"
                    "  printer-bench-cli check --profile board.toml --junit "
                    "board.xml --format json - < 8.dat\n",
    };
}

int Check(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    if (options.Has("learn")) {
        // The options of a judging run have no meaning while learning, so they are refused rather
        // than ignored. A positional is refused too: "check --learn a.dat b.dat -o p.toml" ends
        // here because of b.dat.
        if (options.Has("profile") || options.Has("format") || options.Has("junit") ||
            options.Has("name") || !options.Positional().empty()) {
            return options.Usage(err, "--learn takes the golden capture and -o PROFILE alone");
        }
        if (!options.Has("output")) {
            return options.Usage(err, "--learn needs -o PROFILE (- for standard output)");
        }
        return Learn(options, out, err);
    }
    // Reached only without --learn, so an option that shapes or places a learned profile is a
    // mistake here.
    if (options.Has("output") || options.Has("time-margin") || options.Has("rate-margin")) {
        return options.Usage(err, "-o, --time-margin and --rate-margin go with --learn");
    }
    if (!options.Has("profile")) {
        return options.Usage(err, "needs --profile PROFILE (or --learn GOLDEN -o PROFILE)");
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file, or - for standard input");
    }
    const std::string capture = options.Positional().front();
    cmdline::CommandFiles io(options, out, err);
    io.Input("capture", capture);
    run::VerdictRun verdict;
    // Comes before the capture is opened. A failure up to here ends with a plain exit status; from
    // Started() on, each way out goes through Deliver, which gives a verdict even when the capture
    // cannot be read.
    if (!verdict.Prepare(options, options.Value("profile"), io)) {
        return io.Status();
    }
    verdict.Started();
    const std::string suite = capture == "-" ? "standard input" : capture;
    // A capture that cannot be opened is still reported as a verdict, cut short with the Io reason
    // and the reader's message, instead of ending with a bare status.
    if (!io.OpenCapture(capture)) {
        return verdict.Deliver(out, suite, run::Cut{check::Reason::Io, io.Reader().Error()});
    }
    files::CaptureReader& reader = io.Reader();
    // Hashing has to be switched on before the first read, or the digest would miss the bytes
    // already taken.
    if (verdict.Records()) {
        reader.HashAsRead();
    }
    // Two reads in turn: the hash of one goes on while the next is read and checked. Reads of a
    // chunk when hashing, so the two threads meet seldom; the check still takes the pieces that
    // stay in the core's own cache.
    const std::size_t read = verdict.Records() ? files::CaptureReader::kChunk : kPiece;
    // Room for two reads side by side: one half starts at 0, the other at read.
    files::ReadBuffer buffers(2 * read);
    // k flips between 0 and 1, so a read fills the half that the previous one did not use, and the
    // bytes still being hashed stay untouched. With read at 65,536 the reads land at 0, 65,536, 0
    // and so on.
    for (std::size_t n, k = 0; (n = reader.Read(buffers.data() + k * read, read)) > 0; k ^= 1) {
        const auto got = buffers.Span().subspan(k * read, n);
        // Cuts the read into pieces of at most kPiece without changing their order. For n =
        // 150,000 the checker gets 65,536, 65,536 and 18,928 bytes.
        for (std::size_t at = 0; at < n; at += kPiece) {
            verdict.Checker().Feed(got.subspan(at, std::min(kPiece, n - at)));
        }
    }
    // The pieces before the error have been checked already, but the verdict is delivered as cut.
    // The exit code comes from Deliver, so the value of io.Fail is not used.
    if (reader.Failed()) {
        io.Fail(reader.Error());
        return verdict.Deliver(out, suite, run::Cut{check::Reason::Io, reader.Error()});
    }
    // Reached only after the reads ended without an error, so the digest and the length passed on
    // belong to the complete capture. It has to come before Deliver, which ends the run.
    verdict.Captured(reader.Sha256Hex(), reader.Done());
    return verdict.Deliver(out, suite);
}

} // namespace cli
