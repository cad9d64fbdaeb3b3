/*
 * Passes the command line on; Run's result becomes the exit code.
 */
#include "station_ui/Entry.h"

int main(int argc, char** argv) {
    return station_ui::Run(argc, argv);
}
