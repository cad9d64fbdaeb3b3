#include "app/AppState.h"

// Static zero-initialisation gives every start value: no handles, counters 0, the buffer zero.
TAppState AppState;
