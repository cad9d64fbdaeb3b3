/*
 * Works out which file a path really leads to, so that a command can refuse to write over its own
 * input or send two outputs to one file. ResolveOutput follows links by hand and identifies an
 * existing file by device and inode, a new one by its folder's device and inode plus its name.
 * OutputsProblem gathers such an identity for each input and output and compares them in pairs
 * with SameOutput. Nothing is opened or created here, so the answer holds for the names as they
 * stand at the call.
 */
#include "files/OutputPath.h"

#include "files/CaptureReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

// Splits at the last slash, as NameOf does: "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The kernel's protected-symlinks rule: in a sticky folder that anyone may write, a link is
// followed only by its owner, or when it belongs to the folder's owner.
bool MayFollow(const struct stat& link, const std::string& folder) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        return false;
    }
    // Both bits must be set for the rule to apply. In a folder of mode 1777 owned by root, a link
    // made by user 1000 is followed for user 1000 but not for user 1001, while a link made by root
    // is followed for both.
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

} // namespace

// Follows the links at the end of the path one at a time, so that each is put to MayFollow. On
// failure error is set and the other fields mean nothing; a name that does not exist yet is no
// failure as long as its folder does.
OutputPath ResolveOutput(const std::string& path) {
    OutputPath out;
    std::string at = path;
    // As the kernel does, at most 40 links in a row.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                out.error = errno;
                return out;
            }
            break; // a new file, maybe named by a dangling link
        }
        if (!S_ISLNK(st.st_mode)) {
            out.exists = true;
            out.regular = S_ISREG(st.st_mode);
            out.mode = st.st_mode;
            out.device = static_cast<std::uint64_t>(st.st_dev);
            out.inode = static_cast<std::uint64_t>(st.st_ino);
            break;
        }
        // Hops 0 to 39 follow a link each, so only a 41st link in the chain is refused.
        if (hops == 40) {
            out.error = ELOOP;
            return out;
        }
        if (!MayFollow(st, FolderOf(at))) {
            out.error = EACCES;
            out.why = "a link in a sticky folder that anyone may write, owned neither by this "
                      "user nor by the folder's owner, is not followed";
            return out;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) {
            out.error = errno;
            return out;
        }
        // readlink writes no terminating zero, so the length has to come from its result.
        const std::string named(link, static_cast<std::size_t>(n));
        // A relative link counts from the folder the link is in, not from the working directory:
        // /srv/out pointing to data/a.bin leads to /srv/data/a.bin.
        at = !named.empty() && named[0] == '/' ? named : FolderOf(at) + "/" + named;
    }
    out.target = at;
    // A new file has no inode to compare yet. A missing folder also ends the walk above with
    // ENOENT, and is told apart here, where its stat fails.
    if (!out.exists) {
        struct stat dir {};
        if (::stat(FolderOf(at).c_str(), &dir) != 0) {
            out.error = errno;
            return out;
        }
        out.folderDevice = static_cast<std::uint64_t>(dir.st_dev);
        out.folderInode = static_cast<std::uint64_t>(dir.st_ino);
        out.name = NameOf(at);
    }
    return out;
}

// Only the folder goes through realpath, which needs its argument to exist, while the file itself
// may be new. Empty when either lookup fails.
std::string FullPath(const std::string& path) {
    const OutputPath where = ResolveOutput(path);
    if (where.error != 0) {
        return {};
    }
    char* folder = ::realpath(FolderOf(where.target).c_str(), nullptr);
    if (folder == nullptr) {
        return {};
    }
    std::string full = folder;
    std::free(folder);
    // The root folder already ends in a slash, so it is left out to give "/a" rather than "//a".
    return (full == "/" ? "" : full) + "/" + NameOf(where.target);
}

// Call it only when neither side has an error: two failed lookups are both left with zero numbers
// and an empty name, and would compare as equal.
bool SameOutput(const OutputPath& a, const OutputPath& b) {
    if (a.exists != b.exists) {
        return false;
    }
    if (a.exists) {
        // Hard links to one file count as the same. A character device never does, so two outputs
        // may both go to /dev/null.
        return a.device == b.device && a.inode == b.inode && !S_ISCHR(a.mode);
    }
    return a.folderDevice == b.folderDevice && a.folderInode == b.folderInode && a.name == b.name;
}

namespace {

void Take(const struct stat& st, OutputPath* p) {
    p->exists = true;
    p->regular = S_ISREG(st.st_mode);
    p->mode = st.st_mode;
    p->device = static_cast<std::uint64_t>(st.st_dev);
    p->inode = static_cast<std::uint64_t>(st.st_ino);
}

// Where an output lands, as one of a command's files; error set when it cannot be told (the
// write then fails with its own reason).
OutputPath OutputPlace(const NamedOutput& o, int stdoutFd) {
    OutputPath p;
    struct stat st {};
    if (o.path == "-") {
        // Asking the descriptor finds the file that standard output was redirected into, which no
        // path here names.
        if (::fstat(stdoutFd, &st) == 0) {
            Take(st, &p);
        } else {
            p.error = errno;
        }
        return p;
    }
    p = ResolveOutput(o.path);
    // The kernel's own answer for a file that exists: also through links of its own that name no
    // path, such as /dev/stdin's.
    if (p.error == 0 && ::stat(o.path.c_str(), &st) == 0) {
        // For example, /dev/stdin on a pipe ends in link text such as "pipe:[123]", which the walk
        // takes for a new file; this replaces that with the pipe itself.
        Take(st, &p);
    }
    return p;
}

// The file an input names, as it is now; error set when there is none (reading it fails then).
OutputPath InputPlace(const NamedInput& in) {
    OutputPath p;
    struct stat st {};
    if (in.path == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(in.path.c_str(), &st) == 0) {
        Take(st, &p);
    } else {
        p.error = errno != 0 ? errno : ENOENT;
    }
    return p;
}

std::string OutputName(const NamedOutput& n) {
    if (n.path != "-") {
        return n.option.empty() ? n.path : n.option + " " + n.path;
    }
    return n.option.empty() ? std::string("standard output") : n.option + " standard output";
}

std::string InputName(const NamedInput& n) {
    return n.path == "-" ? std::string("standard input") : n.path;
}

} // namespace

// Returns the first clash as a message, or an empty string when there is none. A place that could
// not be looked up is left out of the comparisons.
std::string OutputsProblem(const std::vector<NamedOutput>& outputs,
                           const std::vector<NamedInput>& inputs, int stdoutFd) {
    std::vector<OutputPath> read;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        read.push_back(InputPlace(inputs[i]));
        for (std::size_t k = 0; k < i; ++k) {
            if (read[i].error == 0 && read[k].error == 0 && SameOutput(read[i], read[k])) {
                return InputName(inputs[i]) + " is given as both the " + inputs[k].what +
                       " and the " + inputs[i].what + "; they are two files";
            }
        }
    }
    std::vector<OutputPath> written;
    for (const NamedOutput& o : outputs) {
        // Checked before the lookup, which would take an empty path for a nameless new file in the
        // working directory.
        if (o.path.empty()) {
            return o.option + " takes a file name (- for standard output where it may go there)";
        }
        const OutputPath p = OutputPlace(o, stdoutFd);
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (p.error == 0 && read[k].error == 0 && SameOutput(p, read[k])) {
                return (o.path == "-" ? std::string("standard output") : o.path) + " is the " +
                       inputs[k].what + " being read; name another output";
            }
        }
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (p.error == 0 && written[i].error == 0 && SameOutput(p, written[i])) {
                return OutputName(outputs[i]) + " and " + OutputName(o) +
                       " are the same file; name two files";
            }
        }
        // Added even when its lookup failed, so that written[i] stays in step with outputs[i],
        // which the message above relies on.
        written.push_back(p);
    }
    return {};
}

std::string OutputsProblem(const std::vector<NamedOutput>& outputs, const CaptureReader* input,
                           int stdoutFd) {
    std::vector<NamedInput> inputs;
    // Without a reader, the outputs are compared only with each other.
    if (input != nullptr) {
        inputs.push_back({"capture", input->Path()});
    }
    return OutputsProblem(outputs, inputs, stdoutFd);
}

} // namespace files
