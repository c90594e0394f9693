#pragma once

#include <QString>

class TComPort;

// The line settings of a port in the settings store, as the port frame's Save
// and Load keep them: under "<root>\<key path>\<the port's object name>".
namespace PortStore {

// Where the tool keeps its port's settings.
inline const QString SettingsKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tolvane");

// Stores the values in their order; "Failed to store settings" on any failure,
// values written before it stay.
void WriteSettings(const TComPort &port, const QString &location);
// Loads and applies them as one grouped update; "Failed to load settings" on
// any failure, what was set before it stays set. A value not stored keeps the
// port's present setting; a missing "Reconnect" is off.
void ReadSettings(TComPort &port, const QString &location);

} // namespace PortStore
