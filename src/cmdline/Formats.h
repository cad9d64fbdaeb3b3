#pragma once

#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// A table is any range of rows with a name and extensions as Format has them (an array of
// Format), or of pointers to such rows (the modules of formats/, one file a format).
template <class Row> const Row& RowOf(const Row& row) {
    return row;
}
template <class Row> const Row& RowOf(const Row* row) {
    return *row;
}
template <class Table>
using RowType = std::remove_cvref_t<decltype(RowOf(*std::begin(std::declval<const Table&>())))>;

// The format of that name, or nullptr.
template <class Table> const RowType<Table>* FormatNamed(const Table& table, std::string_view name) {
    for (const auto& f : table) {
        if (name == RowOf(f).name) {
            return &RowOf(f);
        }
    }
    return nullptr;
}

// An output name's extension (after its last dot, past its last slash), in lower case; empty
// when it has none.
std::string ExtensionOf(const std::string& path);

// The format that the output name's extension asks for, in any case, or nullptr.
template <class Table>
const RowType<Table>* FormatOfPath(const Table& table, const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const auto& f : table) {
        for (const char* e : RowOf(f).extensions) {
            if (e != nullptr && !ext.empty() && ext == e) {
                return &RowOf(f);
            }
        }
    }
    return nullptr;
}

// Words joined as a list: "a", "a or b", "a, b or c".
std::string JoinedChoices(std::span<const std::string> words);

// "text, csv or json": the formats' names.
template <class Table> std::string FormatNames(const Table& table) {
    std::vector<std::string> names;
    for (const auto& f : table) {
        names.emplace_back(RowOf(f).name);
    }
    return JoinedChoices(names);
}

// The choices as a command's help names them: "text (default), csv or json (JSON Lines, one
// object a block)": the default marked (by mark: "(default)", or "(the default)" where a help
// has always said so), and with notes each row's note (a row with a note member) after its
// name. The completion takes the names from these words (the word before the mark and the ones
// joined to it by commas and "or"), so every --format's help is made here.
template <class Table>
std::string FormatChoices(const Table& table, std::string_view fallback, bool notes = true,
                          std::string_view mark = "(default)") {
    std::vector<std::string> names;
    for (const auto& f : table) {
        std::string name = RowOf(f).name;
        if (name == fallback) {
            name += " ";
            name += mark;
        }
        if constexpr (requires { RowOf(f).note; }) {
            if (notes && RowOf(f).note != nullptr) {
                name += std::string(" (") + RowOf(f).note + ")";
            }
        }
        names.push_back(std::move(name));
    }
    return JoinedChoices(names);
}

// "text|csv|json": the formats' names as a synopsis gives the choice.
template <class Table> std::string FormatAlternatives(const Table& table) {
    std::string names;
    for (const auto& f : table) {
        names += (names.empty() ? "" : "|") + std::string(RowOf(f).name);
    }
    return names;
}

// ".png, .jpg, .jpeg, .bmp or .ppm": every extension, in the table's order.
template <class Table> std::string FormatExtensions(const Table& table) {
    std::vector<std::string> names;
    for (const auto& f : table) {
        for (const char* e : RowOf(f).extensions) {
            if (e != nullptr) {
                names.push_back(std::string(".") + e);
            }
        }
    }
    return JoinedChoices(names);
}

} // namespace cmdline
