#pragma once

#include "cmdline/Options.h"

#include <cstdio>

namespace render {

// The companion's "render" command, in printer-bench-render: the one part of the companion that
// needs Qt.
cmdline::Definition RenderDefinition();
int Render(const cmdline::Options& options, std::FILE* out, std::FILE* err);

} // namespace render
