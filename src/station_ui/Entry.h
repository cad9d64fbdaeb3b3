#pragma once

namespace station_ui {

// The whole life of printer-bench-station: its command line, the application object, one
// fixture's station beside the window for each --device, the window until it is closed, then
// every fixture's attempt ended and stored. Returns the exit status (help's EXIT STATUS).
int Run(int argc, char** argv);

} // namespace station_ui
