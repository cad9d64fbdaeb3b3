#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace files {

class CaptureReader;

// The folder part of a path ("." for a bare name, "/" at the root) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Where writing a named output lands, found as the kernel would find it for this user: the name
// itself, or, when it is a symbolic link, the file the link names (a dangling link the same as a
// live one: the file it names is created there, and the link keeps pointing at it). A link is
// followed only where the kernel's protected-symlinks rule would follow it: not a link in a
// sticky, world-writable folder that belongs neither to this user nor to the folder's owner.
struct OutputPath {
    std::string target;   // the file that is replaced or created
    bool exists = false;  // target exists
    bool regular = false; // ... as a regular file
    std::uint32_t mode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // For a target that does not exist yet: its folder's device and inode and its own name,
    // which tell two spellings of one new file apart from two files.
    std::uint64_t folderDevice = 0;
    std::uint64_t folderInode = 0;
    std::string name;
    int error = 0; // why it cannot be written at all (ELOOP, EACCES for a refused link, ...)
    std::string why; // the words for a refused link, beside the system's text
};
OutputPath ResolveOutput(const std::string& path);

// The full path of the file that writing path replaces or creates, for naming it in another
// file (a GTKWave save file names its dump so); empty when it cannot be told.
std::string FullPath(const std::string& path);

// Whether two resolved outputs are the same file (a device such as /dev/null may take both).
bool SameOutput(const OutputPath& a, const OutputPath& b);

// One output of a command: the option that named it (for messages; empty for standard output
// that the command writes without being told) and its name ("-" is standard output, when the
// command takes it so).
struct NamedOutput {
    std::string option;
    std::string path;
};

// One file a command reads: what it is to the command ("capture", "profile") and its name ("-"
// is standard input).
struct NamedInput {
    std::string what;
    std::string path;
};

// The one rule for every command's files, checked before anything is written. Why these outputs
// cannot be written beside these inputs, or empty when they can: an empty name; an output that
// is a file being read (by name, a spelling through ./ or another folder, a link, a hard link,
// /dev/stdin, standard output redirected onto it with > or >>); two outputs that are one file;
// two inputs that are one file (a profile is never a capture). Files are compared by device and
// inode; a character device (/dev/null, a terminal) may take any number of them. Standard output
// is the file at descriptor stdoutFd, standard input the file at descriptor 0.
std::string OutputsProblem(const std::vector<NamedOutput>& outputs,
                           const std::vector<NamedInput>& inputs, int stdoutFd);
// The same for one capture that reader has open.
std::string OutputsProblem(const std::vector<NamedOutput>& outputs, const CaptureReader* input,
                           int stdoutFd);

} // namespace files
