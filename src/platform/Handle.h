#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A handle names an object that the platform layer opened (a file or a serial port). 0 is the
// start value of a handle field and -1 what a failed open returns; neither names an object, and
// every operation given either does nothing and fails with EBADF.
using Handle = std::int64_t;
inline constexpr Handle kNoHandle = 0;
inline constexpr Handle kInvalidHandle = -1;

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Reads up to count bytes. Files loop until the count, end of file or an error; a serial port
    // hands over only bytes that already wait. Returns false with errno-style *error on failure.
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* done, int* error) = 0;
    // The descriptor that writes go to, through WriteAll.
    virtual int Fd() const = 0;
};

// The one write loop: every writer of a descriptor (files, the port, the simulated line, standard
// output) writes through it. Writes all size bytes in order; an interrupted write is retried, and a
// descriptor without room (EAGAIN) is waited on for up to waitMilliseconds each time (-1: as long
// as it takes; 0: not at all). Returns 0 once every byte is written, else the reason, errno-style:
// the system's, EAGAIN when the wait for room ran out, EIO for a write that took nothing. *done
// (when given) is how many bytes got out, also on failure.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t* done = nullptr,
             int waitMilliseconds = -1);

// The layer's table of open objects. Handles are never reused within a run.
Handle RegisterHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookUpHandle(Handle handle);
std::shared_ptr<HandleObject> RemoveHandle(Handle handle);

// Reads and writes through any handle; they set the last error.
bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* done);
bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* done);
bool CloseHandle(Handle handle);

} // namespace platform
