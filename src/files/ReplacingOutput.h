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
// did: the file it names is replaced, or created when the link dangles, and only where the
// kernel would follow the link for this user (see OutputPath). A replacement takes the
// permissions of the file it replaces without set-user-ID, set-group-ID and sticky bits. The
// temporary file has no name until it is complete where the file system allows (O_TMPFILE), so
// even SIGKILL leaves nothing; elsewhere a Ctrl+C, SIGTERM or SIGHUP leaves no temporary file.
//
// Outputs that must appear together finish first, then publish: if any cannot finish, none
// replaces its target.
//
//     if (!a.Finish() || !b.Finish() || !a.Publish() || !b.Publish()) ... each one's Error()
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
    // "cannot write PATH: reason", once Create, Commit, Finish or Publish failed.
    const std::string& Error() const { return m_error; }
    // Commit in two steps: Finish flushes, checks, syncs; Publish then puts the file in the
    // target's place. Each false, with the Error, when it failed.
    bool Finish();
    bool Publish();

private:
    void Remove();
    bool Fail(int error, const std::string& why = {});
    bool LinkUnnamed();

    std::string m_path;   // what the user named
    std::string m_target; // the file replaced: m_path, or where its link points
    std::string m_temp;   // empty when writing the target directly
    std::string m_error;
    int m_fd = -1;
    std::unique_ptr<CheckedStream> m_stream;
    bool m_unnamed = false; // m_fd is a file without a name (O_TMPFILE)
    bool m_finished = false;
    bool m_done = false;
};

} // namespace files
