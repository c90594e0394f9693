#pragma once

#include <QByteArray>
#include <QString>

// The settings store's files in the user's configuration folder, as the tests see them.

// Where the port settings are kept, and the start of a store holding only their key.
inline const QString kSettingsLocation = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tolvane");
inline const QByteArray kComPort1Header =
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1]\n";

QString storePath(const QString &name = QStringLiteral("system.reg"));
// The file's content, or "<missing>".
QByteArray readStore(const QString &name = QStringLiteral("system.reg"));
// Replaces system.reg, creating the folder; a failure fails the calling test.
void writeStore(const QByteArray &text);
