/*
 * Carries a command's files from declaration to exit status. The outputs, their files and their
 * held flags sit in three vectors that share one index, the number Output returns. Outputs are
 * declared before Check and Create, and Commit comes last; a step that fails records its status in
 * m_status for the caller to return.
 */
#include "cmdline/CommandFiles.h"

#include "files/StandardStreams.h"

namespace cmdline {

CommandFiles::CommandFiles(const Options& options, std::FILE* out, std::FILE* err)
    : m_options(options), m_out(out), m_err(err), m_ioFailure(options.IoFailure()) {}

// All three vectors grow together, which keeps the index valid in each. The file starts null and
// stays so for standard output and held outputs.
std::size_t CommandFiles::Output(std::string option, std::string path) {
    m_outputs.push_back({std::move(option), std::move(path)});
    m_files.emplace_back();
    m_held.push_back(false);
    return m_outputs.size() - 1;
}

void CommandFiles::Held(std::string option, std::string path) {
    Output(std::move(option), std::move(path));
    m_held.back() = true;
}

void CommandFiles::Input(std::string what, std::string path) {
    m_inputs.push_back({std::move(what), std::move(path)});
}

bool CommandFiles::OpenCapture(const std::string& path, std::uint64_t limit) {
    if (!m_reader.Open(path, limit)) {
        Fail(m_reader.Error());
        return false;
    }
    m_opened = true;
    return true;
}

bool CommandFiles::Check() {
    // An open capture is compared as the file it is (standard input among them); the files not
    // yet open by their names.
    const std::string problem =
        m_opened && m_inputs.empty()
            ? files::OutputsProblem(m_outputs, &m_reader, files::StreamDescriptor(m_out))
            : files::OutputsProblem(m_outputs, m_inputs, files::StreamDescriptor(m_out));
    return Refuse(problem);
}

bool CommandFiles::Refuse(const std::string& problem) {
    if (problem.empty()) {
        return true;
    }
    m_status = m_options.Usage(m_err, problem);
    return false;
}

// Stops at the first failure; outputs made before it have not been published, since only Commit
// does that.
bool CommandFiles::Create() {
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        if (ToStandardOutput(i) || m_held[i]) {
            continue;
        }
        m_files[i] = std::make_unique<files::ReplacingOutput>();
        if (!m_files[i]->Create(m_outputs[i].path)) {
            Fail(m_files[i]->Error());
            return false;
        }
    }
    return true;
}

// A null file means standard output, so this relies on Create having run for the file outputs.
std::FILE* CommandFiles::Stream(std::size_t i) const {
    return m_files[i] ? m_files[i]->Stream() : m_out;
}

bool CommandFiles::WriteFailed(std::size_t i) const {
    return m_files[i] ? m_files[i]->WriteFailed() : std::ferror(m_out) != 0;
}

int CommandFiles::Fail(const std::string& message) {
    m_options.Fail(m_err, message);
    return m_status = m_ioFailure;
}

int CommandFiles::Usage(const std::string& message) {
    return m_status = m_options.Usage(m_err, message);
}

// Said like Fail, but the status is always kUsage, whatever FailWith set.
int CommandFiles::RefuseInput(const std::string& message) {
    m_options.Fail(m_err, message);
    return m_status = kUsage;
}

// Two passes, so that no file is published until each has finished: with two outputs, a failed
// Finish on the second leaves the first unpublished too.
int CommandFiles::Commit(bool written) {
    for (const auto& file : m_files) {
        if (file && !file->Finish()) {
            return Fail(file->Error());
        }
    }
    // Comes after the finishing pass, so a file's own error is reported if there is one; otherwise
    // only the status is set here.
    if (!written) {
        return m_status = m_ioFailure;
    }
    for (const auto& file : m_files) {
        if (file && !file->Publish()) {
            return Fail(file->Error());
        }
    }
    return m_status = kOk;
}

} // namespace cmdline
