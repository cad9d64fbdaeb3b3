/*
 * Hands the render command to a separate helper program by replacing the current process with it.
 * On success RenderInHelper does not return and the helper's exit status becomes this program's;
 * it returns kIoError when no helper is found or the exec fails.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

namespace cli {

namespace {

// /a/b gives /a and a bare name gives the current directory. /b gives an empty string, which still
// works because the caller's suffixes begin with a slash.
std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// printer-bench-render beside this program (the build tree), else in its libexec folder.
std::string RenderHelper() {
    char self[PATH_MAX] = {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string dir = n > 0 ? Directory(std::string(self, static_cast<std::size_t>(n))) : ".";
    for (const std::string& candidate :
         {dir + "/printer-bench-render", dir + "/../libexec/printer-bench/printer-bench-render"}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

} // namespace

int RenderInHelper(const std::vector<std::string>& args, std::FILE* err) {
    const std::string helper = RenderHelper();
    if (helper.empty()) {
        std::fprintf(err, "printer-bench-cli render: printer-bench-render is not installed beside "
                          "printer-bench-cli\n");
        return kIoError;
    }
    std::vector<std::string> storage{helper};
    storage.insert(storage.end(), args.begin(), args.end());
    // The pointers lead into storage, which must not change from here until execv.
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // exec discards unwritten stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    ::execv(helper.c_str(), argv.data());
    std::fprintf(err, "printer-bench-cli render: cannot run %s: %s\n", helper.c_str(),
                 std::strerror(errno));
    return kIoError;
}

} // namespace cli
