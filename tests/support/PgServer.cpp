/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder and runs it for the life of one
 * object. The constructor finds the programs, makes the folder, starts a watchdog shell, runs
 * initdb and ends in Start(); a step seen to fail leaves its reason in m_why and m_running false.
 * Once the watchdog runs, cleanup is its job: the destructor only closes the pipe it listens on
 * and waits for it. The server's programs go through AsServerUser(), while psql runs as the test's
 * own user and logs in by password.
 */
#include "PgServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kServerUser = "nobody";

// The newest of the system's PostgreSQL versions that has a server: /usr/lib/postgresql/N/bin.
std::string FindBin() {
    namespace fs = std::filesystem;
    // With the error code, a missing folder gives an empty loop instead of an exception, and so an
    // empty result.
    std::error_code ec;
    std::string best;
    int bestVersion = -1;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        // Compared as numbers, 16 beats 9, which text order would reverse. A name without leading
        // digits counts as 0, still above the initial -1.
        const int version = std::atoi(name.c_str());
        const std::string bin = entry.path().string() + "/bin";
        if (version > bestVersion && ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
            ::access((bin + "/pg_ctl").c_str(), X_OK) == 0) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string Joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) {
        line += (line.empty() ? "" : " ") + Quoted(a);
    }
    return line;
}

std::string Runuser() {
    for (const char* p : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return {};
}

} // namespace

bool PgServer::Required() {
    const char* required = std::getenv("PRINTER_BENCH_REQUIRE_POSTGRESQL");
    // Exactly "1" counts; unset, empty or "true" means not required.
    return required != nullptr && std::string(required) == "1";
}

std::vector<std::string> PgServer::AsServerUser(std::vector<std::string> argv) const {
    // Only root can switch users this way; anyone else runs the server as themselves.
    if (::geteuid() != 0) {
        return argv;
    }
    std::vector<std::string> as = {Runuser(), "-u", kServerUser, "--"};
    as.insert(as.end(), argv.begin(), argv.end());
    return as;
}

Ran PgServer::PgCtl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {m_bin + "/pg_ctl", "-D", m_folder + "/data"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The 30 s here outlast the 15 s that Start() and Stop() give pg_ctl, so pg_ctl gets to report
    // its own timeout.
    return RunTool(AsServerUser(argv), {.cwd = m_folder, .timeout = std::chrono::seconds(30)});
}

PgServer::PgServer() {
    m_bin = FindBin();
    if (m_bin.empty()) {
        m_why = "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (scripts/setup.sh "
                "installs the postgresql package)";
        return;
    }
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* pw = ::getpwnam(kServerUser);
        if (pw == nullptr || Runuser().empty()) {
            m_why = std::string("running as root, and no user '") + kServerUser +
                    "' or no runuser to run the server as (PostgreSQL refuses root)";
            return;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    // A writable array, as mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/pb-pg-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        m_why = std::string("cannot make a folder for the server: ") + std::strerror(errno);
        return;
    }
    m_folder = tmpl;
    // mkdtemp makes the folder for its creator alone, so without the change of owner the server's
    // user could not enter it.
    if (::geteuid() == 0 && ::chown(m_folder.c_str(), uid, gid) != 0) {
        m_why = "cannot give " + m_folder + " to " + kServerUser + ": " + std::strerror(errno);
        std::filesystem::remove_all(m_folder);
        return;
    }

    // The watchdog: waits for its standard input to close (this object going, or this process
    // ending however it ends), then stops the server and removes the folder.
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of programs started later; a server holding a copy
    // would keep the watchdog's cat from ever seeing the end of input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_why = std::string("pipe: ") + std::strerror(errno);
        std::filesystem::remove_all(m_folder);
        return;
    }
    // The parts are joined by semicolons, so the folder is removed even when pg_ctl has no server
    // to stop, as after a failed initdb.
    const std::string script =
        "cat >/dev/null; " +
        Joined(AsServerUser({m_bin + "/pg_ctl", "-D", m_folder + "/data", "stop", "-m",
                             "immediate", "-t", "10"})) +
        " >/dev/null 2>&1; rm -rf " + Quoted(m_folder);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own keeps a Ctrl+C at the terminal, which signals the test's whole
    // group, from killing the watchdog before it has cleaned up.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    const int spawned =
        posix_spawn(&m_watchdog, "/bin/sh", &fa, &attr, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        m_watchdog = -1;
        // posix_spawn returns the error number itself, so errno is not consulted.
        m_why = std::string("cannot start the server's watchdog: ") + std::strerror(spawned);
        std::filesystem::remove_all(m_folder);
        return;
    }
    // From here on failures return without removing the folder: closing this end makes the
    // watchdog do it.
    m_watchdogPipe = pipeFds[1];

    const std::string pwfile = m_folder + "/pwfile";
    WriteAll(pwfile, std::string(kPassword) + "\n");
    if (::geteuid() == 0 && ::chown(pwfile.c_str(), uid, gid) != 0) {
        m_why = "cannot give the password file to " + std::string(kServerUser);
        return;
    }
    const Ran init = RunTool(AsServerUser({m_bin + "/initdb", "-D", m_folder + "/data", "-U", kUser,
                                           "--pwfile=" + pwfile, "--auth=scram-sha-256",
                                           "-E", "UTF8", "--no-locale", "--no-sync"}),
                             {.cwd = m_folder, .timeout = std::chrono::seconds(60)});
    // Only initdb reads the password file; the cluster keeps its own verifier.
    std::filesystem::remove(pwfile);
    if (init.exit != 0) {
        m_why = "initdb failed (" + std::to_string(init.exit) + "): " + init.err;
        return;
    }
    Start();
}

PgServer::~PgServer() {
    // The close must come before the wait, since the watchdog does nothing until its input ends.
    if (m_watchdogPipe >= 0) {
        ::close(m_watchdogPipe);
    }
    if (m_watchdog > 0) {
        // Longer than the 10 s the watchdog's pg_ctl may take, so a slow stop is not reported as a
        // hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(m_watchdog, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "gave up after 20 s waiting for the PostgreSQL server in "
                              << m_folder << " to stop";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

bool PgServer::Start() {
    // The empty listen_addresses turns TCP off and -k puts the socket in the folder that Url()
    // names. -F skips fsync, affordable for data that is thrown away.
    const Ran start = PgCtl({"start", "-w", "-t", "15", "-l", m_folder + "/log", "-o",
                             "-k " + m_folder + " -c listen_addresses='' -F"});
    m_running = start.exit == 0;
    if (!m_running) {
        m_why = "pg_ctl start failed (" + std::to_string(start.exit) + "): " + start.err +
                start.out + "\nserver log:\n" + Log();
        ADD_FAILURE_AT(__FILE__, __LINE__) << m_why;
    }
    return m_running;
}

bool PgServer::Stop() {
    const Ran stop = PgCtl({"stop", "-w", "-t", "15", "-m", "fast"});
    // After a failed stop m_running stays true, as the server may still be up.
    if (stop.exit != 0) {
        ADD_FAILURE() << "pg_ctl stop failed (" << stop.exit << "): " << stop.err;
        return false;
    }
    m_running = false;
    return true;
}

std::string PgServer::Log() const {
    return ReadAll(m_folder + "/log");
}

std::string PgServer::Url(const std::string& database, const std::string& user) const {
    // The host before the slash is left empty and given as a parameter instead; libpq takes a
    // value starting with a slash as a socket folder.
    return "postgresql://" + user + "@/" + database + "?host=" + m_folder;
}

std::map<std::string, std::string> PgServer::Env(const std::string& password) const {
    return {{"PGPASSWORD", password}};
}

Ran PgServer::Psql(const std::string& sql, const std::string& database) const {
    // -X ignores the user's psqlrc, which could change the output that tests compare.
    return RunTool({m_bin + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                    Url(database), "-c", sql},
                   {.env = Env(), .timeout = std::chrono::seconds(60)});
}

std::string PgServer::CreateDatabase(const std::string& name) {
    // The name enters the SQL unquoted and the URL unescaped, so it must be a plain lower-case
    // identifier: PostgreSQL would fold capitals here but not in the URL.
    const Ran made = Psql("CREATE DATABASE " + name);
    if (made.exit != 0) {
        ADD_FAILURE() << "CREATE DATABASE " << name << " failed: " << made.err;
    }
    return Url(name);
}

} // namespace testsupport
