#include "support/Xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {
Display* D(void* p) {
    return static_cast<Display*>(p);
}
} // namespace

Xserver::Xserver() {
    // The server picks a free display itself and tells its number through a pipe once it
    // listens: tests that start servers at the same moment never share one, and locks left by
    // servers that were killed cannot lead two of them to the same number.
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0) {
        return;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    m_server = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen",
                                 "0", "1280x800x24", "-nolisten", "tcp"},
        "/", std::map<std::string, std::string>{}, true);
    ::close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
        char buf[16];
        const ssize_t n = ::read(ready[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        return;
    }
    m_name = ":" + number.substr(0, number.find('\n'));
    WaitFor([&] { return (m_display = XOpenDisplay(m_name.c_str())) != nullptr; },
            std::chrono::seconds(20));
}

Xserver::~Xserver() {
    if (m_display != nullptr)
        XCloseDisplay(D(m_display));
    // Asked to end, the server removes its lock and socket; killed, it would leave them.
    if (m_server) {
        m_server->Signal(SIGTERM);
        m_server->Wait(std::chrono::seconds(10));
    }
}

QImage Xserver::Screenshot() {
    Display* d = D(m_display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    XImage* x = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    QImage image(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y) {
        for (int xx = 0; xx < a.width; ++xx) {
            image.setPixel(xx, y, static_cast<QRgb>(XGetPixel(x, xx, y)) | 0xff000000u);
        }
    }
    XDestroyImage(x);
    return image;
}

void Xserver::CloseRequest(unsigned long window) {
    Display* d = D(m_display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
}

} // namespace testsupport
