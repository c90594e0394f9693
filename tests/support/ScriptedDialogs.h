#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/Dialogs.h"

// Dialogs for tests: records every box and answers from a script. Owned by
// the window; tests keep a pointer to it.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "notice", "confirm", "information", "error", "open", "save"
        QString text;
    };
    QList<Shown> shown;
    QList<Answer> answers;               // for confirm; Cancel when empty
    QList<std::optional<QString>> files; // for open/save: a name, or nullopt to cancel
    std::function<void()> onBox;         // runs while a box is "open"

    void notice(const QString &text) override { record(QStringLiteral("notice"), text); }
    Answer confirm(const QString &text) override
    {
        record(QStringLiteral("confirm"), text);
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }
    void information(const QString &text) override { record(QStringLiteral("information"), text); }
    void error(const QString &text) override { record(QStringLiteral("error"), text); }
    bool openFile(FileDialogSettings &s) override { return file(QStringLiteral("open"), s); }
    bool saveFile(FileDialogSettings &s) override { return file(QStringLiteral("save"), s); }

    QStringList texts(const QString &kind) const;
    QStringList kinds() const;
    void clear() { shown.clear(); }

private:
    void record(const QString &kind, const QString &text)
    {
        shown.append({kind, text});
        if (onBox)
            onBox();
    }
    bool file(const QString &kind, FileDialogSettings &s);
};
