/*
 * Keeps the table of block formats and looks a format up by name; the table's order is the order
 * callers see, so text stays the default.
 */
#include "formats/BlockFormat.h"

#include "cmdline/Formats.h"

namespace formats {

// Each defined in its own file.
extern const BlockFormat kTextBlocks;
extern const BlockFormat kCsvBlocks;
extern const BlockFormat kJsonBlocks;

namespace {

constexpr const BlockFormat* kTable[] = {&kTextBlocks, &kCsvBlocks, &kJsonBlocks};

} // namespace

std::span<const BlockFormat* const> BlockFormats() {
    return kTable;
}

const BlockFormat* BlockFormatNamed(const std::string& name) {
    return cmdline::FormatNamed(kTable, name);
}

} // namespace formats
