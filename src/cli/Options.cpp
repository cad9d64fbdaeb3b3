/*
 * Parses one command's arguments with Qt and settles the two cases that end the command early, a
 * parse error and a request for help, by printing and setting the status through code.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include <QCommandLineParser>
#include <QStringList>

#include <unistd.h>

namespace cli {

namespace {
std::string HelpText(const QCommandLineParser& parser, const std::string& command) {
    QString text = parser.helpText();
    // Qt leaves this placeholder in the usage line when no application object exists to name the
    // program.
    text.replace("<executable_name>", QString::fromStdString("printer-bench-cli " + command));
    return text.toLocal8Bit().toStdString();
}
} // namespace

// The caller adds the command's own options first. True means the command should run, and code is
// then left unset.
bool ParseOptions(QCommandLineParser& parser, const std::string& command,
                  const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                  int* code) {
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help and exit.");
    parser.addOption(help);
    // parse takes the first entry as the program's name and skips it.
    QStringList list{QString::fromStdString("printer-bench-cli " + command)};
    for (const auto& a : args) {
        list << QString::fromLocal8Bit(a.c_str());
    }
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // parse, unlike process, returns on an error instead of exiting; the error wins even when
    // --help is also given.
    if (!parser.parse(list)) {
        std::fprintf(err, "printer-bench-cli %s: %s\n\n%s", command.c_str(),
                     parser.errorText().toLocal8Bit().constData(),
                     HelpText(parser, command).c_str());
        *code = kUsage;
        return false;
    }
    if (parser.isSet(help)) {
        std::fputs(HelpText(parser, command).c_str(), out);
        *code = kOk;
        return false;
    }
    return true;
}

bool IsTerminal(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

} // namespace cli
