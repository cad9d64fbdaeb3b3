#pragma once

#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// One output format as the commands offer it: its name on the command line, the extensions of
// an output's name that ask for it (lower case, without the dot; unused ones nullptr), and what
// writes it. Each kind of output (images, exports, reports) keeps one table of these, and
// everything that chooses a format or names the choices reads that table.
template <class Writer> struct Format {
    const char* name;
    const char* extensions[3];
    Writer writer;
};

// A table is any range of Format (an array of them).

// The format of that name, or nullptr.
template <class Table> auto FormatNamed(const Table& table, std::string_view name) {
    for (const auto& f : table) {
        if (name == f.name) {
            return &f;
        }
    }
    return static_cast<decltype(&*std::begin(table))>(nullptr);
}

// An output name's extension (after its last dot, past its last slash), in lower case; empty
// when it has none.
std::string ExtensionOf(const std::string& path);

// The format that the output name's extension asks for, in any case, or nullptr.
template <class Table> auto FormatOfPath(const Table& table, const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const auto& f : table) {
        for (const char* e : f.extensions) {
            if (e != nullptr && !ext.empty() && ext == e) {
                return &f;
            }
        }
    }
    return static_cast<decltype(&*std::begin(table))>(nullptr);
}

// Words joined as a list: "a", "a or b", "a, b or c".
std::string JoinedChoices(std::span<const std::string> words);

// "text, csv or json": the formats' names.
template <class Table> std::string FormatNames(const Table& table) {
    std::vector<std::string> names;
    for (const auto& f : table) {
        names.emplace_back(f.name);
    }
    return JoinedChoices(names);
}

// ".png, .jpg, .jpeg, .bmp or .ppm": every extension, in the table's order.
template <class Table> std::string FormatExtensions(const Table& table) {
    std::vector<std::string> names;
    for (const auto& f : table) {
        for (const char* e : f.extensions) {
            if (e != nullptr) {
                names.push_back(std::string(".") + e);
            }
        }
    }
    return JoinedChoices(names);
}

} // namespace cmdline
