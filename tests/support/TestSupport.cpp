/*
 * Shared helpers for the tests: a recorder that puts itself in the place of Guard's error sink,
 * helpers for bytes and files, and functions that read from or prepare a child process. The
 * recorder hands the earlier sink back when it ends, so nested recorders must end in reverse
 * order. A failed check in writeFile returns from writeFile alone: the calling test is marked
 * failed but runs on.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

ErrorRecorder::ErrorRecorder()
{
    // The sink captures this, so the recorder must stay where it is until its destructor takes the
    // sink out.
    m_previous = Guard::setErrorSink([this](const QString &text) { errors << text; });
}

ErrorRecorder::~ErrorRecorder()
{
    Guard::setErrorSink(std::move(m_previous));
}

QByteArray byteValues(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values)
        b.append(char(v));
    return b;
}

QByteArray allBytes()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    return all;
}

QString serverProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray readStdoutUntil(QProcess &process, const QByteArray &text)
{
    QByteArray out;
    QElapsedTimer guard;
    guard.start();
    // Each wait is at most a second, so a silent process still lets the 30-second guard be looked
    // at.
    while (!out.contains(text) && process.state() == QProcess::Running && guard.elapsed() < 30000) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    return out;
}

void withDefaultSignals(QProcess &process)
{
    process.setChildProcessModifier([] {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    });
}
