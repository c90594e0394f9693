#pragma once

#include <QString>

// The settings of a file dialog that the window keeps between runs of it:
// the dialog proposes the name chosen last.
struct FileDialogSettings {
    QString filter;      // "Description|pattern|Description|pattern..."
    int filterIndex = 1; // 1-based choice of the filter
    QString defaultExt;  // with its leading dot, ".txt"
    QString fileName;    // the name proposed, then the name chosen
    QString initialDir;
};

// Every modal box and file dialog goes through this, so that tests can script them.
class Dialogs {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~Dialogs() = default;
    // Notice box: application title, no icon, "OK".
    virtual void notice(const QString &text) = 0;
    // Confirmation box: "Confirm", question mark, "&Yes" (default), "&No", "Cancel" (Esc).
    virtual Answer confirm(const QString &text) = 0;
    // Information box: "Information", information sign, "OK".
    virtual void information(const QString &text) = 0;
    // Error box: application title, stop icon, "OK"; text already carries its full stop.
    virtual void error(const QString &text) = 0;
    // Returns true and sets settings.fileName when the operator chose a file.
    virtual bool openFile(FileDialogSettings &settings) = 0;
    virtual bool saveFile(FileDialogSettings &settings) = 0;
};
