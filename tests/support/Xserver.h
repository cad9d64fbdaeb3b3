#pragma once

#include "support/TestSupport.h"

#include <QImage>

#include <memory>
#include <string>

namespace testsupport {

// An X server of the test's own (Xvfb), with the few Xlib calls a test needs. Xlib's macros
// stay out of this header.
class Xserver {
public:
    Xserver();
    ~Xserver();
    bool Up() const { return m_display != nullptr; }
    const std::string& Name() const { return m_name; }
    QImage Screenshot();
    // What a window manager sends when the user closes a window with its close button.
    void CloseRequest(unsigned long window);

private:
    std::string m_name;
    std::unique_ptr<Child> m_server;
    void* m_display = nullptr;
};

} // namespace testsupport
