#include "platform/Handle.h"

#include "platform/LastError.h"

#include <cerrno>
#include <map>
#include <mutex>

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
} // namespace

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
    std::uint32_t got = 0;
    if (done != nullptr) {
        *done = 0;
    }
    auto object = LookUpHandle(handle);
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    int error = 0;
    bool ok = object->Read(buffer, count, &got, &error);
    if (done != nullptr) {
        *done = got;
    }
    SetLastError(ok ? 0 : static_cast<std::uint32_t>(error));
    return ok;
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    std::uint32_t put = 0;
    if (done != nullptr) {
        *done = 0;
    }
    auto object = LookUpHandle(handle);
    if (!object) {
        SetLastError(EBADF);
        return false;
    }
    int error = 0;
    bool ok = object->Write(buffer, count, &put, &error);
    if (done != nullptr) {
        *done = put;
    }
    SetLastError(ok ? 0 : static_cast<std::uint32_t>(error));
    return ok;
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
