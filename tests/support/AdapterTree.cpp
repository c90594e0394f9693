/*
 * Builds a throwaway device tree of links on disk and points the port list at it from constructor
 * to destructor, which puts the former root back.
 */
#include "support/AdapterTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "components/serialport/PortList.h"

AdapterTree::AdapterTree()
{
    if (m_dir.isValid())
        for (const char *kind : {"dev/serial/by-id", "dev/serial/by-path"})
            QDir(m_dir.path()).mkpath(QLatin1String(kind));
    m_savedRoot = PortList::setRoot(m_dir.path());
}

AdapterTree::~AdapterTree()
{
    PortList::setRoot(m_savedRoot);
}

QString AdapterTree::node(const QString &name) const
{
    return m_dir.filePath(QStringLiteral("dev/") + name);
}

bool AdapterTree::plug(const QString &name, const QString &target) const
{
    return QFile::link(target, node(name));
}

bool AdapterTree::name(const QString &stable, const QString &nodeName) const
{
    // The target is resolved from the link's own folder: from dev/serial/by-id, ../../ttyUSB0
    // leads to dev/ttyUSB0.
    return QFile::link(QStringLiteral("../../") + nodeName,
                       m_dir.filePath(QStringLiteral("dev/serial/") + stable));
}

void AdapterTree::unplug(const QString &name) const
{
    for (const char *kind : {"dev/serial/by-id", "dev/serial/by-path"}) {
        const QDir stable(m_dir.filePath(QLatin1String(kind)));
        // QDir::System lists links to devices and dangling links too, so a stable name is found
        // even when its node leads nowhere.
        for (const QString &s : stable.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(QFileInfo(stable.filePath(s)).symLinkTarget()).fileName() == name)
                QFile::remove(stable.filePath(s));
        }
    }
    QFile::remove(node(name));
}
