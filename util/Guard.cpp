#include "util/Guard.h"

#include <QDebug>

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
    try {
        if (sink()) {
            sink()(text);
            return;
        }
    } catch (...) {
        // The sink itself failed: fall through to the log so the message is not lost.
    }
    qWarning().noquote() << text;
}

} // namespace Guard
