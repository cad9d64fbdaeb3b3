#include "cmdline/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace cmdline {

void CatchStopSignals(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller set to be ignored (nohup, a service manager) stays ignored.
        struct sigaction was {};
        if (::sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(s, &sa, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace cmdline
