#include "platform/Handle.h"

#include "platform/LastError.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {
struct Table {
    std::mutex mutex;
    std::map<Handle, std::shared_ptr<HandleObject>> objects;
    Handle next = 1;
};

Table& TheTable() {
    static Table table;
    return table;
}

// A read or a write through the handle's object: no object, EBADF; the count done and the last
// error as the object reports them.
template <class Transfer>
bool Through(Handle handle, std::uint32_t* done, const Transfer& transfer) {
    if (done != nullptr) {
        *done = 0;
    }
    auto object = LookUpHandle(handle);
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    std::uint32_t moved = 0;
    int error = 0;
    const bool ok = transfer(*object, &moved, &error);
    if (done != nullptr) {
        *done = moved;
    }
    SetLastError(ok ? 0 : static_cast<std::uint32_t>(error));
    return ok;
}
} // namespace

int WriteAll(int fd, const void* data, std::size_t size, std::size_t* done, int waitMilliseconds) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t put = 0;
    int reason = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, p + put, size - put);
        if (n > 0) {
            put += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && waitMilliseconds != 0) {
            pollfd pfd{fd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, waitMilliseconds);
            if (ready > 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready == 0) {
                reason = EAGAIN;
                break;
            }
        }
        reason = n < 0 ? errno : EIO;
        break;
    }
    if (done != nullptr) {
        *done = put;
    }
    return reason;
}

Handle RegisterHandle(std::shared_ptr<HandleObject> object) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Handle h = t.next++;
    t.objects.emplace(h, std::move(object));
    return h;
}

std::shared_ptr<HandleObject> LookUpHandle(Handle handle) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> RemoveHandle(Handle handle) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) {
        return nullptr;
    }
    auto object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
    return Through(handle, done, [&](HandleObject& object, std::uint32_t* got, int* error) {
        return object.Read(buffer, count, got, error);
    });
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    return Through(handle, done, [&](HandleObject& object, std::uint32_t* put, int* error) {
        std::size_t written = 0;
        *error = WriteAll(object.Fd(), buffer, count, &written);
        *put = static_cast<std::uint32_t>(written);
        return *error == 0;
    });
}

bool CloseHandle(Handle handle) {
    auto object = RemoveHandle(handle);
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    object.reset(); // the object's destructor releases the descriptor (and stops a reader)
    SetLastError(0);
    return true;
}

} // namespace platform
