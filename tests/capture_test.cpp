// The capture's owner where no window can stand in: a recording started in a folder the user
// may not write to.
#include "app/AppState.h"
#include "capture/Capture.h"
#include "platform/LastError.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps what a recording shows, as the window's controls would.
class Shown : public capture::Window {
public:
    void SetTimer(bool on) override { timer = on; }
    void AddJournalPaneLine(std::string_view line) override { pane.emplace_back(line); }
    void ListPairs(std::span<const std::uint8_t> bytes) override { listed += bytes.size(); }
    void ShowTotal(std::uint32_t receivedTotal) override { total = receivedTotal; }

    bool timer = false;
    std::vector<std::string> pane;
    std::size_t listed = 0;
    std::uint32_t total = 0;
};

// Strips every trailing CR and LF, so a text of line ends alone comes back empty.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

TEST(CaptureOwner, StartInAFolderThatCannotBeWrittenShowsWhyOnce) {
    testsupport::TempDir dir;
    const std::string folder = dir.File("read-only");
    // Mode 0755 on the parent folder lets the child pass through it after changing user, and 0555
    // on the inner one lets it enter but create nothing.
    std::filesystem::create_directory(folder);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The superuser writes anywhere: the recording runs in a child that gives that up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it never runs the destructor of dir, which belongs
    // to the parent. Each failed step has its own status, and 6 means the timer was still on after
    // Stop.
    if (child == 0) {
        ::close(pipe[0]);
        // The user id goes last, since without root the two group calls would be refused.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(4);
        }
        testsupport::ResetAppState();
        Shown shown;
        capture::Start(shown);
        capture::Tick(shown);
        capture::Tick(shown);
        capture::Stop(shown);
        std::string out;
        for (const auto& line : shown.pane) {
            out += line + '\n';
        }
        if (::write(pipe[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            ::_exit(5);
        }
        ::_exit(shown.timer ? 6 : 0);
    }
    ::close(pipe[1]);
    std::string got;
    char buf[512];
    // Ends when the child exits, as the parent has already closed its own write end. Reading
    // before waitpid keeps a full pipe from blocking the child for ever.
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Comparing the whole output is what proves "once": a second line from either Tick or from
    // Stop would break the equality.
    EXPECT_EQ(got, "Ошибка записи файла 8.dat err:" + WithoutLineEnd(platform::ErrorText(EACCES)) +
                       "\n");
    EXPECT_FALSE(testsupport::Exists(folder + "/8.dat"));
}
