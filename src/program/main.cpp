#include "program/Entry.h"

int main(int argc, char** argv) {
    return program::WinMain(argc, argv);
}
