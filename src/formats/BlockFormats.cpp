#include "formats/BlockFormat.h"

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
    for (const BlockFormat* f : kTable) {
        if (name == f->name) {
            return f;
        }
    }
    return nullptr;
}

} // namespace formats
