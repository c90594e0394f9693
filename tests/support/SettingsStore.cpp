/*
 * Reads and writes store files in the folder Registry itself names, so tests can prepare a store
 * and inspect the result.
 */
#include "support/SettingsStore.h"

#include <QDir>

#include "components/store/Registry.h"
#include "support/TestSupport.h"

QString storePath(const QString &name)
{
    return QDir(Registry::storeFolder()).filePath(name);
}

QByteArray readStore(const QString &name)
{
    return readFile(storePath(name));
}

void writeStore(const QByteArray &text)
{
    QDir().mkpath(Registry::storeFolder());
    writeFile(storePath(), text);
}
