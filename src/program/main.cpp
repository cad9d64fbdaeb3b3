/*
 * Answers the command line first and starts the window only on a negative code.
 */
#include "program/CommandLine.h"
#include "program/Entry.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (const int code = program::HandleCommandLine(argc, argv, stdout, stderr); code >= 0) {
        return code;
    }
    return program::WinMain(argc, argv);
}
