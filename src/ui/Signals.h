#pragma once

class QWidget;

namespace ui {

// SIGTERM, SIGINT and SIGHUP close the window as if its user had closed it: the handler only
// writes a byte into a socket pair, which the event loop reads and answers with close().
void CloseOnSignals(QWidget* window);

} // namespace ui
