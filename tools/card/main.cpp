// tolvane-card: the card commands from a shell.
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/card/CardOptions.h"
#include "tools/card/CardSession.h"
#include "util/StopSignals.h"

namespace {

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

void diagnostic(const QString &text)
{
    writeAll(STDERR_FILENO, (QStringLiteral("tolvane-card: ") + text + u'\n').toLocal8Bit());
}

} // namespace

int main(int argc, char *argv[])
{
    // A stop ends a write at its next byte and closes the port; a closed pipe
    // on standard output is a failed write, not the end of the program.
    StopSignals::install();
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    const Card::Parsed parsed = Card::parse(QCoreApplication::arguments().mid(1));
    switch (parsed.kind) {
    case Card::Parsed::Kind::Help:
        return writeAll(STDOUT_FILENO, Card::helpText().toLocal8Bit()) ? Card::Ok : Card::Failed;
    case Card::Parsed::Kind::Version:
        return writeAll(STDOUT_FILENO, Card::versionText().toLocal8Bit()) ? Card::Ok : Card::Failed;
    case Card::Parsed::Kind::Error:
        diagnostic(parsed.error);
        diagnostic(QStringLiteral("see tolvane-card --help"));
        return Card::Usage;
    case Card::Parsed::Kind::Run:
        break;
    }

    Card::Output output;
    output.answer = [](QByteArrayView bytes) { return writeAll(STDOUT_FILENO, bytes); };
    output.diagnostic = diagnostic;
    if (::isatty(STDERR_FILENO))
        output.progress = [](const QString &text) { writeAll(STDERR_FILENO, text.toLocal8Bit()); };
    return Card::run(parsed.request, output);
}
