#pragma once

#include "files/CheckedStream.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace files {

// A file output written whole or not at all. The bytes go to a temporary file in the target's
// folder, which is synced and renamed over the target only once every write, the flush and the
// close have succeeded; until then, and after any failure, the target is as it was (absent, or
// its old contents). A target that exists and is no regular file (a device such as /dev/null,
// a FIFO) is written directly, every write checked. A symbolic link keeps pointing where it
// did: the file it names is replaced. A Ctrl+C, SIGTERM or SIGHUP meanwhile leaves no
// temporary file behind.
//
//     ReplacingOutput file;
//     if (!file.Create(path)) return options.Fail(err, file.Error());
//     ... write to file.Stream() ...
//     if (!file.Commit()) return options.Fail(err, file.Error());
class ReplacingOutput {
public:
    ReplacingOutput() = default;
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // False, with "cannot write PATH: reason" as the Error, when the temporary file (or the
    // device) cannot be opened.
    bool Create(const std::string& path);
    // Buffered; a failed write is remembered with its reason, so writers may check as they go
    // or leave it to Commit.
    std::FILE* Stream() const { return m_stream ? m_stream->Stream() : nullptr; }
    // Whether a write has failed so far (Commit then says why and removes the file). An output
    // given up for another reason is simply not committed.
    bool WriteFailed() const;
    // Flushes, checks that every write succeeded, syncs, closes and renames over the target.
    // False, with the system's reason in the Error, when anything failed; the temporary file is
    // then gone and the target untouched.
    bool Commit();
    // "cannot write PATH: reason", once Create or Commit failed.
    const std::string& Error() const { return m_error; }

private:
    void Remove();
    bool Fail(int error);

    std::string m_path;   // what the user named
    std::string m_target; // the file replaced: m_path, or where its link points
    std::string m_temp;   // empty when writing the target directly
    std::string m_error;
    int m_fd = -1;
    std::unique_ptr<CheckedStream> m_stream;
    bool m_done = false;
};

// Writes bytes as the file path, whole or not at all, through ReplacingOutput; false with the
// reason in *error.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error);

} // namespace files
