#pragma once

#include <QDir>
#include <QString>

#include "app/Dialogs.h"

class QFont;
class QRect;
class QWidget;

// The application title: the caption of the notice and error boxes.
inline QString applicationTitle()
{
    return QStringLiteral("Tolvane Ver 1.0b");
}

// The real boxes and file dialogs.
class MessageBoxes : public Dialogs {
public:
    explicit MessageBoxes(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    // The folder that a dialog's start folder "\", the root of the current drive, stands
    // for; tests give one of their own.
    void setRootFolder(const QString &folder) { m_rootFolder = folder; }

    void notice(const QString &text) override;
    Answer confirm(const QString &text) override;
    void information(const QString &text) override;
    void error(const QString &text) override;
    bool openFile(FileDialogSettings &settings) override;
    bool saveFile(FileDialogSettings &settings) override;

    // "Text (*.txt)|*.txt|..." as Qt's name filters.
    static QStringList nameFilters(const QString &filter);
    // A box's text in lines no wider than half the screen, a word longer than that broken
    // within it; a text taller than half the screen keeps its first and last lines, with a
    // line "…" for those left out.
    static QString boxText(const QString &text, const QFont &font, const QRect &screen);

private:
    bool runFileDialog(FileDialogSettings &settings, bool save);
    QWidget *m_parent;
    QString m_rootFolder = QDir::rootPath();
};
