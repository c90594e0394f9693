/*
 * Runs the card tool as a child process, collecting its exit code and output, and makes input text
 * of an exact size.
 */
#include "support/CardProgram.h"

#include <QProcess>

QString cardProgram()
{
    return qEnvironmentVariable("TOLVANE_BINARY_DIR") + QStringLiteral("/tools/card/tolvane-card");
}

QByteArray cardText(qsizetype n)
{
    static const QByteArray pattern = "Card text, line by line 0123456789.\r\n";
    QByteArray out;
    while (out.size() < n)
        out += pattern;
    // Whole 37-byte lines overshoot n: for 40 the loop stops at 74 bytes and the cut leaves 40.
    out.truncate(n);
    return out;
}

CardResult runCard(const QStringList &args, const std::function<void()> &childSetup, int guardMs)
{
    QProcess p;
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    p.start(cardProgram(), args);
    CardResult r;
    if (!p.waitForStarted() || !p.waitForFinished(guardMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "<did not end>";
        return r;
    }
    // exitCode() means something only after a normal exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
