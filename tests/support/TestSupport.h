#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "util/Exception.h"
#include "util/Guard.h"

class QProcess;

// Collects what the error box would show, for the life of the object.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList errors;

private:
    Guard::ErrorSink m_previous;
};

// The 256 byte values in order.
QByteArray allBytes();
// The byte values given, in order: QByteArray's own list takes chars, which 0xFF is not.
QByteArray byteValues(std::initializer_list<int> values);

// The message of the E that f throws, or an empty text when it throws none.
template <typename E = Exception, typename F> QString failure(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.message();
    }
    return {};
}

// Every entry of the folder, hidden ones too, without "." and "..".
QStringList folderEntries(const QString &folder);

// A server program installed on the path or in an sbin folder; empty when there is none.
QString serverProgram(const QString &name);

// Replaces the file's content; a failure fails the calling test.
void writeFile(const QString &path, const QByteArray &bytes);
// The file's content, or "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);

// What the process has written to its standard output once text is in it, it
// has ended, or a hang guard has passed.
QByteArray readStdoutUntil(QProcess &process, const QByteArray &text);

// The process, once started, has SIGINT and SIGHUP at their default action, as
// an interactive start leaves them, whatever started the test: a background
// job ignores SIGINT, nohup SIGHUP, and a signal ignored at start stays ignored.
void withDefaultSignals(QProcess &process);
