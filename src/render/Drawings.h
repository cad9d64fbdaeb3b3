#pragma once

#include "files/CaptureReader.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>

namespace render {

// The window's picture at scroll position n of a capture opened from its start: only the
// samples one drawing takes are read (a regular file moves straight to them), and the window's
// zeros stand behind the capture's end. False, with *usage set to the message of a bad option,
// when n is at or past the end; false with *error set to why when the reading failed.
bool DrawPosition(files::CaptureReader& reader, std::uint64_t n, QSize size, QImage* image,
                  std::string* usage, std::string* error);

// The overview of [from, to) of a capture opened from its start, read once up to to (the
// analyzer's blocks need every sample before the stretch), in memory of a few bytes a column.
// False as DrawPosition is, *error also saying why a stream could not be kept. A stream, whose
// length is known only at its end, is first copied into an unnamed temporary file (in TMPDIR,
// else /tmp).
bool DrawOverviewOf(files::CaptureReader& reader, std::uint64_t from,
                    std::optional<std::uint64_t> to, double rate, QSize size, QImage* image,
                    std::string* usage, std::string* error);

} // namespace render
