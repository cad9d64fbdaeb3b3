/*
 * Turns a command's definition into its help, its parsed command line and its exit codes.
 * RunCommand notes the status for a lost output, builds an Options and calls the work only when
 * Parse returns true; otherwise the code that Parse set ends the run. Parse builds getopt_long's
 * tables from the same option list that Help prints, and fills the values and positional arguments
 * that the work then reads. Both getopt_long's state and the output status are global, so commands
 * are parsed one at a time.
 */
#include "cmdline/Options.h"

#include "cmdline/ExitCodes.h"
#include "cmdline/Quantities.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>

namespace cmdline {

ExitTable DefaultExits() {
    return {{kOk, "done"},
            {kIoError, "an input or output that could not be read or written"},
            {kUsage, "bad options"}};
}

std::string ExitStatusText(const ExitTable& table) {
    std::string text;
    for (const auto& [code, meaning] : table) {
        std::string line = "  " + std::to_string(code) + "  ";
        for (const char c : meaning) {
            line += c;
            // Five blanks line a continuation up with the meaning above it: two, a one-digit code,
            // two more.
            if (c == '\n') {
                line += "     ";
            }
        }
        text += line + "\n";
    }
    return text;
}

const char* const kEnvironment =
    "  PRINTER_BENCH_COMn  the device that the port COMn stands for, for example\n"
    "                      PRINTER_BENCH_COM1=/dev/ttyUSB0; without it, /dev/ttyS<n-1>\n";

// Added to the list like a command's own options, so that Parse and Help treat them alike; being
// last, they end the option list in the help.
Options::Options(Definition definition) : m_definition(std::move(definition)) {
    m_definition.options.push_back({"help", 'h', nullptr, "show this help and exit"});
    m_definition.options.push_back({"version", 'V', nullptr, "show the version and exit"});
}

// A switch that was given and an option that was not both come back empty; Has tells them apart.
std::string Options::Value(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

// An option given with an empty value yields that empty value, not the fallback.
std::string Options::Value(const std::string& name, const std::string& fallback) const {
    return Has(name) ? Value(name) : fallback;
}

namespace {

// The bracket form makes the value optional for getopt_long, which then takes it only when
// attached ("--name=x"); Help prints it without a blank for the same reason.
bool OptionalValue(const OptionDefinition& s) {
    return s.valueName != nullptr && s.valueName[0] == '[';
}

} // namespace

std::string Options::Help() const {
    std::string text = "usage: printer-bench-cli " + m_definition.name + " " +
                       m_definition.synopsis + "\n\n" + m_definition.description + "\n\noptions:\n";
    for (const auto& s : m_definition.options) {
        std::string left = "  ";
        left += s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        left += std::string("--") + s.name;
        if (s.valueName != nullptr) {
            left += OptionalValue(s) ? s.valueName : std::string(" ") + s.valueName;
        }
        // The help texts start after 26 characters: a left part of 25 still leaves one blank, one
        // of 26 or more moves its help to the next line.
        if (left.size() < 26) {
            left.resize(26, ' ');
        } else {
            left += "\n" + std::string(26, ' ');
        }
        text += left + s.help + "\n";
    }
    // An empty body drops the title too. A body without a final line break gets one, which keeps
    // the blank line before the next title.
    auto section = [](const std::string& title, std::string body) {
        if (!body.empty() && body.back() != '\n') {
            body += '\n';
        }
        return body.empty() ? std::string() : "\n" + title + "\n" + body;
    };
    text += section("EXIT STATUS", ExitStatusText(m_definition.exits) + m_definition.exitNote);
    text += section("ENVIRONMENT", m_definition.environment);
    text += section("EXAMPLES", m_definition.examples);
    for (const auto& [title, body] : m_definition.sections) {
        text += section(title, body);
    }
    return text;
}

int Options::Usage(std::FILE* err, const std::string& message) const {
    std::fprintf(err, "printer-bench-cli %s: %s\nTry 'printer-bench-cli %s --help'.\n",
                 m_definition.name.c_str(), message.c_str(), m_definition.name.c_str());
    return kUsage;
}

int Options::Fail(std::FILE* err, const std::string& message) const {
    std::fprintf(err, "printer-bench-cli %s: %s\n", m_definition.name.c_str(), message.c_str());
    return m_definition.ioFailure;
}

void Options::Note(std::FILE* err, const std::string& message) const {
    std::fprintf(err, "printer-bench-cli %s: note: %s\n", m_definition.name.c_str(),
                 message.c_str());
}

bool Options::CheckInputs(std::FILE* err, int* code) const {
    switch (m_definition.inputs) {
    case Inputs::Unchecked:
        return true;
    case Inputs::None:
        if (!m_positional.empty()) {
            *code = Usage(err, "unexpected argument '" + m_positional.front() + "'");
            return false;
        }
        return true;
    case Inputs::OneCapture:
        // This check is what lets Capture take the first positional argument without looking.
        if (m_positional.size() != 1) {
            *code = Usage(err, "takes one capture file, or - for standard input");
            return false;
        }
        return true;
    }
    return true;
}

bool Options::Parse(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                    int* code) {
    std::vector<option> longs;
    std::string shorts = ":"; // a leading ':' tells a missing value from an unknown option
    for (const auto& s : m_definition.options) {
        const int has = OptionalValue(s)         ? optional_argument
                        : s.valueName != nullptr ? required_argument
                                                 : no_argument;
        // The entries keep the order of m_definition.options, so the index getopt_long reports
        // also picks the definition below. 0x100 lies past every one-byte letter, so an option
        // without a short name cannot be mistaken for one.
        longs.push_back(option{s.name, has, nullptr, s.shortName ? s.shortName : 0x100});
        if (s.shortName) {
            shorts += s.shortName;
            if (s.valueName) {
                shorts += ':';
            }
        }
    }
    // getopt_long finds the end of the table by this all-zero entry.
    longs.push_back(option{nullptr, 0, nullptr, 0});
    // getopt_long skips the first word as the program's name, so the arguments must start at the
    // second.
    std::vector<std::string> storage{"printer-bench-cli " + m_definition.name};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once storage is complete: adding a string later could move the others
    // and leave argv dangling.
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Keeps getopt_long from printing its own messages to stderr; Usage words them for err
    // instead.
    opterr = 0;
    optind = 0; // a fresh scan, also when another command parsed before
    // Values left from an earlier Parse would otherwise count as options given twice.
    m_values.clear();
    m_positional.clear();
    for (;;) {
        int index = -1;
        const int c = getopt_long(static_cast<int>(storage.size()), argv.data(), shorts.c_str(),
                                  longs.data(), &index);
        if (c == -1) {
            break;
        }
        if (c == '?' || c == ':') {
            std::string what = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
            // optopt holds the letter of a refused short option. For an option without a letter it
            // is 0 or 0x100, and the word from the command line is named instead.
            if (optopt != 0 && optopt < 0x100 && optopt != '?') {
                what = std::string("-") + static_cast<char>(optopt);
            }
            *code = Usage(err, c == ':' ? "option '" + what + "' needs a value"
                                        : "unknown option '" + what + "'");
            return false;
        }
        // A long option says which it is; a short one is found by its letter.
        const OptionDefinition* match =
            index >= 0 ? &m_definition.options[static_cast<std::size_t>(index)] : nullptr;
        for (const auto& s : m_definition.options) {
            if (match == nullptr && s.shortName != 0 && c == s.shortName) {
                match = &s;
            }
        }
        if (match == nullptr) {
            continue;
        }
        const std::string name = match->name;
        // Repeating help or version is harmless, as neither carries a value to choose between.
        if (Has(name) && name != "help" && name != "version") {
            *code = Usage(err, "option '--" + name + "' is given more than once");
            return false;
        }
        // A switch, or an optional value left out, is stored as an empty string so that Has still
        // finds it.
        m_values[name] = match->valueName != nullptr && optarg != nullptr ? optarg : "";
    }
    // getopt_long moved the positional arguments behind the options, in argv.
    for (int i = optind; i < static_cast<int>(storage.size()); ++i) {
        m_positional.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    // Help and version come before CheckInputs, so they work without the capture a command
    // requires; a bad option anywhere on the line has already been refused by the loop.
    if (Has("help")) {
        std::fputs(Help().c_str(), out);
        *code = kOk;
        return false;
    }
    if (Has("version")) {
        std::fputs(VersionLine().c_str(), out);
        *code = kOk;
        return false;
    }
    return CheckInputs(err, code);
}

namespace {

// The running command's status for a lost standard output.
int g_outputFailure = kIoError;

} // namespace

int OutputFailureStatus() {
    return g_outputFailure;
}

int RunCommand(Definition definition, Work work, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err) {
    // Read before the definition is moved away, and before Parse, so that a failed write of the
    // help text also ends with this command's status.
    g_outputFailure = definition.ioFailure;
    Options options(std::move(definition));
    int code = kOk;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    return work(options, out, err);
}

bool ParseUnsigned(const std::string& text, std::uint64_t* value) {
    // strtoull itself would accept leading blanks and a sign, and turn "-1" into
    // 18446744073709551615.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // strtoull reports overflow through errno and leaves it alone on success, so an old error must
    // be cleared first.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

bool ParsePositiveNumber(const std::string& text, double* value) {
    // The set has no minus sign, so "1e-3" is refused along with "-1", and no letters for "inf",
    // "nan" or hexadecimal.
    if (text.empty() || text.find_first_not_of("0123456789.eE+") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Catches what the character check lets through: "1.2.3" leaves a rest, "1e999" becomes
    // infinite, and "0" is not positive.
    if (*end != '\0' || !std::isfinite(v) || !(v > 0)) {
        return false;
    }
    *value = v;
    return true;
}

bool ByteCountOption(const Options& options, const std::string& name,
                     std::optional<std::uint64_t>* count, std::FILE* err, int* code) {
    // An option that is not given leaves *count as the caller set it.
    if (!options.Has(name)) {
        return true;
    }
    std::uint64_t n = 0;
    if (!ParseByteCount(options.Value(name), &n)) {
        *code = options.Usage(err, "--" + name +
                                       " takes a whole number, with k, M, G, Ki, Mi or Gi "
                                       "after it if you like (10k, 1Mi)");
        return false;
    }
    *count = n;
    return true;
}

} // namespace cmdline
