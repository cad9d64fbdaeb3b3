#pragma once

#include <functional>
#include <memory>

class TForm1;

namespace program {

// Creates the main window (and may arrange more, as a test does); the window goes into the
// holder before its creation handler runs.
using FormFactory = std::function<void(std::unique_ptr<TForm1>& holder)>;

// The whole life of the process: the journal opened and its first line, the application object
// and the main window, the event loop until the window is closed, any failure that escaped shown
// once, the closing line, the journal closed. Returns 0; when no display can be opened, the
// process ends with status 1 after one line on stderr and the closing line.
int WinMain(int argc, char** argv, const FormFactory& createForm);
int WinMain(int argc, char** argv);

// Shows a failure's message to the user.
void ShowException(const std::string& message);

} // namespace program
