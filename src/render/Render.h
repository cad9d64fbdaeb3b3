#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace render {

// The companion's "render" command (its arguments after the command's name), in
// printer-bench-render: the one part of the companion that needs Qt.
int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace render
