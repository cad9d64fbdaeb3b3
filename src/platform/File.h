#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <string>

namespace platform {

enum class Access { Read, Write };
enum class Disposition {
    CreateAlways, // a new empty file, replacing one that exists
    OpenExisting, // only a file that exists
};

// Opens a file held without sharing: while this open holds a regular file, any other open of it
// through the layer, in this process or another, fails with EBUSY and changes nothing on disk
// (devices and FIFOs are not held: their lock would be machine-wide). The open never blocks
// (FIFOs and devices too); the reads and writes after it do. A folder is refused (EISDIR).
// Creating "always" over an existing file succeeds and leaves EEXIST as the last error.
Handle CreateFile(const std::string& path, Access access, Disposition disposition);

// The same open, giving the descriptor itself (the caller closes it): -1 with the reason in
// *error on failure; on success *error is EEXIST when creating "always" met a file, else 0.
// Does not touch the last error.
int OpenHeld(const std::string& path, Access access, Disposition disposition, int* error);

// The value GetFileSize gives for a handle that names no file.
inline constexpr std::uint64_t kInvalidFileSize = 4294967295u;

// The file's full 64-bit size.
std::uint64_t GetFileSize(Handle handle);

} // namespace platform
