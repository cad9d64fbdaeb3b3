#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

struct OutputSink;

// A file output written whole or not at all. The bytes go to a temporary file in the target's
// folder, which is synced and renamed over the target only once every write, the flush and the
// close have succeeded; until then, and after any failure, the target is as it was (absent, or
// its old contents). A target that exists and is no regular file (a device such as /dev/null,
// a FIFO) is written directly, every write checked. A symbolic link keeps pointing where it
// did: the file it names is replaced.
//
//     OutputFile file;
//     if (!file.Create(path, err, "export-vcd")) return kIoError;
//     ... write to file.Stream() ...
//     if (!file.Commit()) return kIoError; // the message is already on err
class OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False, with "printer-bench-cli COMMAND: cannot write PATH: reason" on err, when the
    // temporary file (or the device) cannot be opened.
    bool Create(const std::string& path, std::FILE* err, const char* command);
    // Buffered; a failed write is remembered with its reason, so writers may check as they go
    // or leave it to Commit.
    std::FILE* Stream() const { return m_stream; }
    // Whether a write has failed so far (Commit then says why and removes the file). An output
    // given up for another reason is simply not committed.
    bool WriteFailed() const;
    // Flushes, checks that every write succeeded, syncs, closes and renames over the target.
    // False, with the message and the system's reason on err, when anything failed; the
    // temporary file is then gone and the target untouched.
    bool Commit();

private:
    void Remove();
    bool Fail(int error);

    std::string m_path;   // what the user named
    std::string m_target; // the file replaced: m_path, or where its link points
    std::string m_temp;   // empty when writing the target directly
    std::FILE* m_err = nullptr;
    std::string m_command;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    OutputSink* m_sink = nullptr; // holds the first failed write's reason
    bool m_done = false;
};

// Writes bytes as the file path, whole or not at all, through OutputFile.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::FILE* err,
                    const char* command);

// For a program's main. Descriptors 0, 1 and 2 that are closed at start are filled with ones
// that fail every use, so that no file opened later takes their place (a closed standard
// output stays closed and fails; a capture never gets written as if it were standard output).
void GuardStandardDescriptors();
// A stream on standard output that remembers the reason of its first failed write (line
// buffered on a terminal, else in large pieces).
std::FILE* CheckedStandardOutput();
// After the last output: flushes the stream and checks that every byte written reached it (a
// closed standard output, a full disk or device). False, with "printer-bench-cli: cannot write
// standard output: reason" on err, when any write failed.
bool FinishStandardOutput(std::FILE* out, std::FILE* err);
// The descriptor beneath a stream: 1 for CheckedStandardOutput's, -1 when there is none.
int StreamDescriptor(std::FILE* f);

} // namespace cli
