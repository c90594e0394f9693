#pragma once

#include <QString>

#include "util/Dialogs.h"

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
    void setParent(QWidget *parent) { m_parent = parent; }

    void notice(const QString &text) override;
    Answer confirm(const QString &text) override;
    void information(const QString &text) override;
    void error(const QString &text) override;
    bool openFile(FileDialogSettings &settings) override;
    bool saveFile(FileDialogSettings &settings) override;

    // "Text (*.txt)|*.txt|..." as Qt's name filters.
    static QStringList nameFilters(const QString &filter);

private:
    bool runFileDialog(FileDialogSettings &settings, bool save);
    QWidget *m_parent;
};
