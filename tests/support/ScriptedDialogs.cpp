/*
 * Plays back scripted answers to file dialogs and lists what was shown, in order.
 */
#include "support/ScriptedDialogs.h"

QStringList ScriptedDialogs::texts(const QString &kind) const
{
    QStringList out;
    for (const Shown &s : shown) {
        if (s.kind == kind)
            out << s.text;
    }
    return out;
}

QStringList ScriptedDialogs::kinds() const
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.kind;
    return out;
}

bool ScriptedDialogs::file(const QString &kind, FileDialogSettings &s)
{
    // Recorded before an answer is taken, so the entry holds the name proposed, and onBox can
    // still add the answer used here.
    record(kind, s.fileName);
    const std::optional<QString> next = files.isEmpty() ? std::nullopt : files.takeFirst();
    if (!next)
        return false;
    s.fileName = *next;
    return true;
}
