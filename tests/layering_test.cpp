// Every #include of src/ against the folders docs/ARCHITECTURE.md allows each folder.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each folder with the folders it may include, in the list's order (from the bottom up).
using Allowed = std::vector<std::pair<std::string, std::set<std::string>>>;

// The block of "folder: lower folders" lines that follows the heading "Who may include whom".
Allowed ReadAllowed() {
    std::istringstream doc(
        testsupport::ReadAll(std::string(PRINTER_BENCH_SOURCE_DIR) + "/docs/ARCHITECTURE.md"));
    Allowed allowed;
    std::string line;
    bool inSection = false;
    bool inBlock = false;
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0) {
            // Another second-level heading ends the section, while a "### " line does not match
            // the prefix and leaves it open.
            inSection = line == "## Who may include whom";
            continue;
        }
        // The first fence opens the block and the second ends the reading, so later blocks of the
        // section are not read. Only the prefix is compared, so a language tag after the backticks
        // does no harm.
        if (inSection && line.rfind("```", 0) == 0) {
            if (inBlock) {
                break;
            }
            inBlock = true;
            continue;
        }
        if (!inBlock) {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Names are split at whitespace alone: "b: a c" gives b the set {a, c}. "a:" gives an
        // empty set but still an entry, so a counts as listed.
        std::istringstream deps(line.substr(colon + 1));
        std::set<std::string> set;
        for (std::string d; deps >> d;) {
            set.insert(d);
        }
        allowed.emplace_back(line.substr(0, colon), set);
    }
    return allowed;
}

struct Include {
    // Relative to src/, for the failure message.
    std::string file;
    std::string folder; // the folder it names
};

std::map<std::string, std::vector<Include>> IncludesByFolder() {
    const fs::path src = fs::path(PRINTER_BENCH_SOURCE_DIR) / "src";
    // Captures what stands before the first slash: "files/ReplacingOutput.h" gives files. Includes
    // in angle brackets or without a slash do not match and are not collected.
    const std::regex include(R"re(^\s*#\s*include\s*"([A-Za-z_]+)/)re");
    std::map<std::string, std::vector<Include>> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        // The first part of the path, so a file in a nested folder counts for its top folder. A
        // file directly in src/ would count under its own name.
        const std::string folder = fs::relative(entry.path(), src).begin()->string();
        std::istringstream text(testsupport::ReadAll(entry.path().string()));
        for (std::string line; std::getline(text, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include)) {
                // A folder gets its key here, at its first match, so one without such includes is
                // absent from the result.
                found[folder].push_back({fs::relative(entry.path(), src).string(), m[1]});
            }
        }
    }
    return found;
}

} // namespace

TEST(Layering, EveryIncludeOfSrcIsAllowedByTheDocumentedList) {
    const Allowed list = ReadAllowed();
    ASSERT_FALSE(list.empty()) << "no list of allowed includes in docs/ARCHITECTURE.md";
    const std::map<std::string, std::set<std::string>> allowed(list.begin(), list.end());
    for (const auto& [folder, includes] : IncludesByFolder()) {
        // Stops the test before at() below could throw for an unlisted folder.
        ASSERT_TRUE(allowed.count(folder)) << "src/" << folder << " is not in the list";
        for (const auto& inc : includes) {
            // A folder may include itself without being listed under its own name.
            EXPECT_TRUE(inc.folder == folder || allowed.at(folder).count(inc.folder))
                << inc.file << " includes " << inc.folder << "/, which " << folder
                << "/ may not include";
        }
    }
    // Every folder of the list exists, so the list cannot go stale silently.
    for (const auto& [folder, deps] : list) {
        EXPECT_TRUE(fs::is_directory(fs::path(PRINTER_BENCH_SOURCE_DIR) / "src" / folder))
            << folder;
    }
}

TEST(Layering, EachFolderNamesOnlyFoldersListedBelowItSoNothingCycles) {
    std::set<std::string> below;
    for (const auto& [folder, deps] : ReadAllowed()) {
        for (const auto& dep : deps) {
            EXPECT_TRUE(below.count(dep)) << folder << " names " << dep << ", which comes after it";
        }
        // Added only after its own names are checked, so a folder naming itself fails too. With
        // each name pointing to an earlier line, no chain of names can return to its start.
        below.insert(folder);
    }
}
