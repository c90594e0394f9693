#pragma once

#include <QString>
#include <functional>
#include <new>

#include "util/Exception.h"

// The one place where a failure that ended a handler is shown to the operator.
// Every wired event runs its handler through guarded(), so no exception crosses
// Qt's event dispatch.
namespace Guard {

using ErrorSink = std::function<void(const QString &shownText)>;

// The text that the error box shows: a full stop is appended when the last
// character sorts after '.', so "...value" gets one and "...)" or "...!" not.
QString errorBoxText(const QString &message);

// Installs where errors go (the error box); returns the previous sink.
ErrorSink setErrorSink(ErrorSink sink);

// Shows a message the way the error box does; not while a box of the same text is
// still open.
void showError(const QString &message);

template <typename F> bool guarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const Exception &e) {
        showError(e.message());
    } catch (const std::bad_alloc &) {
        showError(QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace Guard
