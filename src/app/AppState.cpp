#include "app/AppState.h"

#include "app/MainWindow.h"

// Static zero-initialisation gives every start value: no handles, counters 0, the buffer zero.
TAppState AppState;

app::MainWindow* Form1;
