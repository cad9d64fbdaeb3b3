// The test's own PostgreSQL server: made, reached, stopped and started again, and gone with its
// folder when the test ends, however it ends.
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::PgServer;

TEST(PgServerSlow, AnswersStopsStartsAgainAndLeavesNothingBehind) {
    std::string folder;
    {
        PgServer server;
        PB_NEED_POSTGRESQL(server);
        folder = server.Folder();
        const auto version = server.Psql("SHOW server_version_num");
        ASSERT_EQ(version.exit, 0) << version.err;
        EXPECT_GE(std::stoi(version.out), 120000);

        // Password authentication: a wrong password is refused.
        const auto wrong = testsupport::RunTool(
            {"/usr/bin/psql", "-X", "-d", server.Url(), "-c", "SELECT 1"},
            {.env = server.Env("not-the-password")});
        EXPECT_NE(wrong.exit, 0);
        EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos)
            << wrong.err;

        // Stopped, it answers nobody; started again, it has kept its data.
        ASSERT_EQ(server.Psql("CREATE TABLE kept (x INTEGER); INSERT INTO kept VALUES (7)").exit,
                  0);
        ASSERT_TRUE(server.Stop());
        EXPECT_NE(server.Psql("SELECT 1").exit, 0);
        ASSERT_TRUE(server.Start());
        const auto kept = server.Psql("SELECT x FROM kept");
        EXPECT_EQ(kept.out, "7\n") << kept.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " is left behind";
}

TEST(PgServerSlow, AKilledTestLeavesNoServerRunning) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        PgServer server;
        const std::string said = server.Running() ? server.Folder() : "-" + server.Why();
        (void)!::write(fds[1], said.data(), said.size());
        ::close(fds[1]);
        ::raise(SIGKILL); // no destructor runs
        _exit(0);
    }
    ::close(fds[1]);
    std::string folder;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        folder.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    if (folder.empty() || folder[0] == '-') {
        if (PgServer::Required()) {
            FAIL() << "no PostgreSQL server for this test: " << folder;
        }
        GTEST_SKIP() << "SKIPPED: no PostgreSQL server for this test: " << folder;
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return !std::filesystem::exists(folder); },
                                     std::chrono::seconds(20)))
        << "the server's folder " << folder << " outlived its killed test";
    // No server process is left with that folder on its command line.
    EXPECT_NE(testsupport::Shell("pgrep -f -- '[-]D " + folder + "/data' >/dev/null"), 0)
        << "a server of " << folder << " is still running";
}
