#pragma once

#include <cstdio>
#include <string>

namespace files {

// For a program's main. Descriptors 0, 1 and 2 that are closed at start are filled with ones
// that fail every use, so that no file opened later takes their place (a closed standard
// output stays closed and fails; a capture never gets written as if it were standard output).
void GuardStandardDescriptors();
// A stream on standard output that remembers the reason of its first failed write (line
// buffered on a terminal, else in large pieces).
std::FILE* CheckedStandardOutput();
// After the last output: flushes the stream and checks that every byte written reached it (a
// closed standard output, a full disk or device). Empty when it did, else "cannot write
// standard output: reason".
std::string FinishStandardOutput(std::FILE* out);
// The descriptor beneath a stream: 1 for CheckedStandardOutput's, -1 when there is none.
int StreamDescriptor(std::FILE* f);
// Whether the stream is a terminal, for progress display and for refusing binary output.
bool IsTerminal(std::FILE* f);

} // namespace files
