#include "util/Guard.h"

#include <QDebug>
#include <QScopeGuard>
#include <QStringList>

namespace Guard {
namespace {
ErrorSink &sink()
{
    static ErrorSink s;
    return s;
}
} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

ErrorSink setErrorSink(ErrorSink s)
{
    std::swap(sink(), s);
    return s;
}

void showError(const QString &message)
{
    const QString text = errorBoxText(message);
    // A box waits for the operator while events go on: the same failure met again
    // meanwhile (a device lost over and over) is already on the screen.
    static QStringList open;
    if (open.contains(text))
        return;
    try {
        if (sink()) {
            open.append(text);
            const auto closed = qScopeGuard([&] { open.removeOne(text); });
            sink()(text);
            return;
        }
    } catch (...) {
        // The sink itself failed: fall through to the log so the message is not lost.
    }
    qWarning().noquote() << text;
}

} // namespace Guard
