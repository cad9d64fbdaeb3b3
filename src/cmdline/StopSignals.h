#pragma once

namespace cmdline {

// Ctrl+C, SIGTERM and SIGHUP call handler (which only notes the stop for the command's loop to
// see), except those the caller set to be ignored (nohup ignores SIGHUP), which stay ignored; a
// broken pipe becomes a failed write instead of ending the process.
void CatchStopSignals(void (*handler)(int));

} // namespace cmdline
