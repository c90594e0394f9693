#include <QApplication>
#include <cstdio>

#include "app/ProgramOptions.h"
#include "app/Startup.h"

namespace {

int print(std::FILE *to, const std::string &text, int status)
{
    // A help that could not be written is a failure too (a closed or full output).
    if (std::fputs(text.c_str(), to) < 0 || std::fflush(to) != 0)
        return status == 0 ? 1 : status;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the application object: help and version need no display.
    const ProgramOptions::Parsed options = ProgramOptions::parse(argc, argv);
    switch (options.kind) {
    case ProgramOptions::Parsed::Kind::Help:
        return print(stdout, ProgramOptions::helpText(), 0);
    case ProgramOptions::Parsed::Kind::Version:
        return print(stdout, ProgramOptions::versionText(), 0);
    case ProgramOptions::Parsed::Kind::UsageError:
        return print(stderr,
                     "tolvane: " + options.error + "\n" + ProgramOptions::usageText() +
                         "Try 'tolvane --help' for more information.\n",
                     2);
    case ProgramOptions::Parsed::Kind::Run:
        break;
    }
    QApplication app(argc, argv);
    Startup startup;
    startup.endOnStopSignals();
    startup.show();
    return app.exec();
}
