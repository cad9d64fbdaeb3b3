/*
 * Passes the command line unchanged to app::WinMain, whose result becomes the exit status.
 */
#include "app/Entry.h"

int main(int argc, char** argv) {
    return app::WinMain(argc, argv);
}
