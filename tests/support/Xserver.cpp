#include "support/Xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace testsupport {

namespace {
Display* D(void* p) {
    return static_cast<Display*>(p);
}
} // namespace

Xserver::Xserver() {
    int number = 90 + ::getpid() % 100;
    for (; number < 400; ++number) {
        if (!Exists("/tmp/.X" + std::to_string(number) + "-lock"))
            break;
    }
    m_name = ":" + std::to_string(number);
    m_server =
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", m_name, "-screen", "0",
                                                         "1280x800x24", "-nolisten", "tcp"},
                                "/", std::map<std::string, std::string>{}, true);
    WaitFor([&] { return (m_display = XOpenDisplay(m_name.c_str())) != nullptr; },
            std::chrono::seconds(20));
}

Xserver::~Xserver() {
    if (m_display != nullptr)
        XCloseDisplay(D(m_display));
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
