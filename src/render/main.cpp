// printer-bench-render: the companion's "render" command, in a program of its own so that the
// other commands start without loading Qt.
#include "render/Render.h"

#include "cmdline/Main.h"

int main(int argc, char** argv) {
    return cmdline::Main(
        argc, argv, [](const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
            return cmdline::RunCommand(render::RenderDefinition(), render::Render, args, out, err);
        });
}
