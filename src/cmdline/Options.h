#pragma once

#include "cmdline/ExitCodes.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {

struct OptionDefinition {
    const char* name;      // long name, without the dashes
    char shortName;        // 0 when none
    const char* valueName; // nullptr for a switch; "[=NAME]" for a value that may be left out
    std::string help;
};

// What a command takes besides its options.
enum class Inputs {
    None,       // nothing: any argument is refused
    OneCapture, // one capture file, - for standard input
    Unchecked,  // the command looks at its arguments itself
};

// A command's command line: what its help says and what it takes. Every command also has
// -h/--help and -V/--version; its help ends with EXIT STATUS (from exits), ENVIRONMENT (when it
// has one) and EXAMPLES, then the other sections.
struct Definition {
    std::string name = {};
    std::string synopsis = {};
    std::string description = {};
    std::vector<OptionDefinition> options = {};
    Inputs inputs = Inputs::None;
    ExitTable exits = DefaultExits();
    std::string exitNote = {}; // lines after the table, indented as its rows
    // The status an input or output that cannot be read or written ends the command with (Fail's,
    // and a lost standard output's): kIoError, or a code of the command's own (check's 1 is a
    // bad board, so its failed reads and writes are 3).
    int ioFailure = kIoError;
    // The ENVIRONMENT section: only the commands that open a port read the environment
    // (kEnvironment).
    std::string environment = {};
    std::string examples = {};
    std::vector<std::pair<std::string, std::string>> sections = {}; // title, text
};

// What a command does once its command line is parsed; returns the exit code.
class Options;
using Work = int (*)(const Options& options, std::FILE* out, std::FILE* err);

// The ENVIRONMENT section of the commands that open a port.
extern const char* const kEnvironment;

// A command's options, parsed with getopt_long against its definition. An option given twice is
// refused: which of the two was meant cannot be told.
class Options {
public:
    explicit Options(Definition definition);

    // False when the command should end with *code: 0 after printing the help or the version,
    // 2 after a bad command line (the message and a hint go to err): an unknown option, a
    // missing value, an option given twice, arguments the definition does not take.
    bool Parse(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, int* code);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string Value(const std::string& name) const;
    // The value of name, or fallback when it is not given.
    std::string Value(const std::string& name, const std::string& fallback) const;
    const std::vector<std::string>& Positional() const { return m_positional; }
    // The capture a OneCapture command names ("-": standard input).
    const std::string& Capture() const { return m_positional.front(); }
    const std::string& Command() const { return m_definition.name; }

    std::string Help() const;
    // Prints "printer-bench-cli COMMAND: message" and a hint to err; returns the usage exit code.
    int Usage(std::FILE* err, const std::string& message) const;
    // Prints "printer-bench-cli COMMAND: message" to err; returns the command's status for an
    // input or output that failed (its definition's ioFailure).
    int Fail(std::FILE* err, const std::string& message) const;
    // The status for an input or output that failed, without a message (one said elsewhere,
    // standard output's on the way out).
    int IoFailure() const { return m_definition.ioFailure; }
    // Prints "printer-bench-cli COMMAND: note: message" to err.
    void Note(std::FILE* err, const std::string& message) const;

private:
    bool CheckInputs(std::FILE* err, int* code) const;

    Definition m_definition;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

// Parses args (a command line after the command's name) against the definition, then does the work;
// the help, the version and a bad command line end it before.
int RunCommand(Definition definition, Work work, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err);
// The status that a failed write to standard output ends this run with: the ioFailure of the
// command RunCommand last ran, kIoError before any.
int OutputFailureStatus();

// Whole numbers and decimals as the options take them: the whole text, no sign, no blanks. A
// whole number past 18446744073709551615 is refused, never wrapped.
bool ParseUnsigned(const std::string& text, std::uint64_t* value);
bool ParsePositiveNumber(const std::string& text, double* value);

// The count of bytes (as ParseByteCount takes it) that the option name gives, into *count when
// it is given. False for a bad one: the usage message is out and *code holds its exit code.
bool ByteCountOption(const Options& options, const std::string& name,
                     std::optional<std::uint64_t>* count, std::FILE* err, int* code);

} // namespace cmdline
