#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {

struct OptionSpec {
    const char* name;      // long name, without the dashes
    char shortName;        // 0 when none
    const char* valueName; // nullptr for a switch; "[=NAME]" for a value that may be left out
    const char* help;
};

// The exit status every help ends with, unless the command gives its own; the ENVIRONMENT
// section of the commands that open a port (the others read no environment).
extern const char* const kDefaultExitStatus;
extern const char* const kEnvironment;

// A command's options, parsed with getopt_long. Every command has -h/--help and -V/--version.
// Its help ends with the sections EXIT STATUS, ENVIRONMENT (when the command adds it) and
// EXAMPLES, in that order, then any other the command adds.
class Options {
public:
    Options(std::string command, std::string synopsis, std::string description,
            std::vector<OptionSpec> specs);

    // False when the command should end with *code: 0 after printing the help or the version,
    // 2 after a bad option (the message and a hint go to err).
    bool Parse(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, int* code);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return m_positional; }
    const std::string& Command() const { return m_command; }

    // A section printed after the options, such as "EXAMPLES".
    void AddSection(std::string title, std::string text);

    std::string Help() const;
    // Prints "printer-bench-cli COMMAND: message" and a hint to err; returns the usage exit code.
    int Usage(std::FILE* err, const std::string& message) const;

private:
    std::string m_command;
    std::string m_synopsis;
    std::string m_description;
    std::vector<OptionSpec> m_specs;
    std::vector<std::pair<std::string, std::string>> m_sections;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

// Whole numbers and decimals as the options take them: the whole text, no sign, no blanks.
bool ParseUnsigned(const std::string& text, std::uint64_t* value);
bool ParsePositiveNumber(const std::string& text, double* value);

} // namespace cmdline
