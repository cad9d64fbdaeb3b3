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

// Opens a file held without sharing: while this open holds it, any other open of it through the
// layer, in this process or another, fails with EBUSY and changes nothing on disk. The open never
// blocks (FIFOs and devices too). A folder is refused (EISDIR). Creating "always" over an
// existing file succeeds and leaves EEXIST as the last error.
Handle CreateFile(const std::string& path, Access access, Disposition disposition);

// The value GetFileSize gives for a handle that names no file.
inline constexpr std::uint64_t kInvalidFileSize = 4294967295u;

// The file's full 64-bit size.
std::uint64_t GetFileSize(Handle handle);

} // namespace platform
