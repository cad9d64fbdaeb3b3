#pragma once

#include "platform/Handle.h"
#include "platform/LastError.h"

#include <memory>

// Inside the port layer: what its files share.
namespace platform {

// The port's object (its descriptor), or nullptr with EBADF for no handle and ENOTTY for a
// handle that names no port.
std::shared_ptr<HandleObject> LookUpSerialPort(Handle port, int* error);

// Sets the last error for an operation's outcome and returns it.
inline bool Done(bool ok, int error) {
    SetLastError(ok ? 0 : static_cast<std::uint32_t>(error));
    return ok;
}

} // namespace platform
