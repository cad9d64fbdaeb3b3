#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// A file system of its own, small enough to fill: a tmpfs mounted at a fresh folder for the
// object's life. Mounting needs root; without it Mounted() is false and Why() says so.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    const std::string& Path() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }

    // Fills the disk with a filler file until only `room` bytes are left (as a file's pages
    // count them: a multiple of the page size).
    void FillLeaving(std::uint64_t room);
    // Deletes the filler: the disk has room again.
    void Free();

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace testsupport
