#pragma once

#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/OutputPath.h"
#include "files/ReplacingOutput.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cmdline {

// A command's files in one flow: it declares its inputs and outputs, then each step says
// whether to go on, and once one fails Status() is what the command ends with: the usage code
// for outputs that may not be written beside these inputs, the definition's ioFailure (or the
// status given to FailWith) for a file that cannot be read or made (the message said once,
// through Options).
//
//     CommandFiles files(options, out, err);
//     files.Output("-o", path);                        // "-": standard output
//     if (!files.OpenCapture(options.Capture()) ||     // as CaptureReader::Open
//         !files.Check() ||                            // every output against every input
//         !files.Create()) {                           // every file output, unnamed
//         return files.Status();
//     }
//     ... read files.Reader(), write files.Stream(0) ...
//     if (files.Reader().Failed()) return files.Fail(files.Reader().Error());
//     return files.Commit(written);                    // finish all, then publish all
//
// Check may come before OpenCapture: the inputs are then compared by their names. An output the
// command writes in place as it goes (record's capture) is declared with Held: it is checked
// with the others, and the command makes and keeps it itself.
class CommandFiles {
public:
    CommandFiles(const Options& options, std::FILE* out, std::FILE* err);

    // An output: the option that names it ("" for standard output that the command writes
    // without being told) and its name, "-" for standard output. Returns its number.
    std::size_t Output(std::string option, std::string path);
    // An output the command makes and writes itself (a files::HeldFile): held to the same rule
    // as every other, never made by Create nor put in place by Commit.
    void Held(std::string option, std::string path);
    // A file read besides the capture ("profile", "golden capture"), compared by its name.
    void Input(std::string what, std::string path);

    bool OpenCapture(const std::string& path,
                     std::uint64_t limit = files::CaptureReader::kNoLimit);
    bool Check();
    bool Create();

    files::CaptureReader& Reader() { return m_reader; }
    // Where output i is written: its file, or standard output (not for a held output).
    std::FILE* Stream(std::size_t i) const;
    bool ToStandardOutput(std::size_t i) const { return m_outputs[i].path == "-"; }
    bool WriteFailed(std::size_t i) const;

    // Says why and returns the status for a file that failed.
    int Fail(const std::string& message);
    // A refusal of the command's options: said with the hint at its help, the usage status
    // returned.
    int Usage(const std::string& message);
    // An input that is wrong in itself (a profile, with its line and column): said as a failure
    // is, and the usage status returned.
    int RefuseInput(const std::string& message);
    // From now on a file that fails ends the command with this status instead of its
    // definition's ioFailure (record --check: a board not judged).
    void FailWith(int status) { m_ioFailure = status; }
    // The end: every file output finished (flushed, checked, synced), then, when written (the
    // command's writers all succeeded; standard output's failure is said on the way out), all
    // put in place together. Returns the status: 0, or the failure's.
    int Commit(bool written);

    int Status() const { return m_status; }

private:
    bool Refuse(const std::string& problem);

    const Options& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    std::vector<files::NamedOutput> m_outputs;
    std::vector<files::NamedInput> m_inputs;
    std::vector<std::unique_ptr<files::ReplacingOutput>> m_files; // one an output; null for "-"
    std::vector<bool> m_held;
    files::CaptureReader m_reader;
    bool m_opened = false;
    int m_ioFailure;
    int m_status = kOk;
};

} // namespace cmdline
