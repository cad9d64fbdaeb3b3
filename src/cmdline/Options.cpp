#include "cmdline/Options.h"

#include "cmdline/ExitCodes.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>

namespace cmdline {

Options::Options(std::string command, std::string synopsis, std::string description,
                 std::vector<OptionSpec> specs)
    : m_command(std::move(command)), m_synopsis(std::move(synopsis)),
      m_description(std::move(description)), m_specs(std::move(specs)) {
    m_specs.push_back({"help", 'h', nullptr, "show this help and exit"});
    m_specs.push_back({"version", 'V', nullptr, "show the version and exit"});
}

const char* const kDefaultExitStatus = "  0  done\n"
                                       "  1  an input or output that could not be read or written\n"
                                       "  2  bad options\n";
const char* const kEnvironment =
    "  PRINTER_BENCH_COMn  the device that the port COMn stands for, for example\n"
    "                      PRINTER_BENCH_COM1=/dev/ttyUSB0; without it, /dev/ttyS<n-1>\n";

void Options::AddSection(std::string title, std::string text) {
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    m_sections.emplace_back(std::move(title), std::move(text));
}

std::string Options::Value(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

namespace {

bool OptionalValue(const OptionSpec& s) {
    return s.valueName != nullptr && s.valueName[0] == '[';
}

} // namespace

std::string Options::Help() const {
    std::string text = "usage: printer-bench-cli " + m_command + " " + m_synopsis + "\n\n" +
                       m_description + "\n\noptions:\n";
    for (const auto& s : m_specs) {
        std::string left = "  ";
        left += s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        left += std::string("--") + s.name;
        if (s.valueName != nullptr) {
            left += OptionalValue(s) ? s.valueName : std::string(" ") + s.valueName;
        }
        if (left.size() < 26) {
            left.resize(26, ' ');
        } else {
            left += "\n" + std::string(26, ' ');
        }
        text += left + s.help + "\n";
    }
    auto section = [&](const std::string& title, const char* fallback) {
        for (const auto& [t, body] : m_sections) {
            if (t == title) {
                return "\n" + title + "\n" + body;
            }
        }
        return fallback != nullptr ? "\n" + title + "\n" + fallback : std::string();
    };
    text += section("EXIT STATUS", kDefaultExitStatus);
    // Only a command that opens a port reads the environment: it adds the section itself.
    text += section("ENVIRONMENT", nullptr);
    text += section("EXAMPLES", nullptr);
    for (const auto& [title, body] : m_sections) {
        if (title != "EXIT STATUS" && title != "ENVIRONMENT" && title != "EXAMPLES") {
            text += "\n" + title + "\n" + body;
        }
    }
    return text;
}

int Options::Usage(std::FILE* err, const std::string& message) const {
    std::fprintf(err, "printer-bench-cli %s: %s\nTry 'printer-bench-cli %s --help'.\n",
                 m_command.c_str(), message.c_str(), m_command.c_str());
    return kUsage;
}

bool Options::Parse(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                    int* code) {
    std::vector<option> longs;
    std::string shorts = ":"; // a leading ':' tells a missing value from an unknown option
    for (const auto& s : m_specs) {
        const int has = OptionalValue(s)         ? optional_argument
                        : s.valueName != nullptr ? required_argument
                                                 : no_argument;
        longs.push_back(option{s.name, has, nullptr, s.shortName ? s.shortName : 0x100});
        if (s.shortName) {
            shorts += s.shortName;
            if (s.valueName) {
                shorts += ':';
            }
        }
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});
    std::vector<std::string> storage{"printer-bench-cli " + m_command};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    opterr = 0;
    optind = 0; // a fresh scan, also when another command parsed before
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
            if (optopt != 0 && optopt < 0x100 && optopt != '?') {
                what = std::string("-") + static_cast<char>(optopt);
            }
            *code = Usage(err, c == ':' ? "option '" + what + "' needs a value"
                                        : "unknown option '" + what + "'");
            return false;
        }
        // A long option says which it is; a short one is found by its letter.
        const OptionSpec* match = index >= 0 ? &m_specs[static_cast<std::size_t>(index)] : nullptr;
        for (const auto& s : m_specs) {
            if (match == nullptr && s.shortName != 0 && c == s.shortName) {
                match = &s;
            }
        }
        if (match != nullptr) {
            m_values[match->name] = match->valueName != nullptr && optarg != nullptr ? optarg : "";
        }
    }
    // getopt_long moved the positional arguments behind the options, in argv.
    for (int i = optind; i < static_cast<int>(storage.size()); ++i) {
        m_positional.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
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
    return true;
}

bool ParseUnsigned(const std::string& text, std::uint64_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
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
    if (text.empty() || text.find_first_not_of("0123456789.eE+") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v) || !(v > 0)) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace cmdline
