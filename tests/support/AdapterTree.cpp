#include "support/AdapterTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "components/serialport/PortList.h"

AdapterTree::AdapterTree()
{
    if (m_dir.isValid())
        QDir(m_dir.path()).mkpath(QStringLiteral("dev/serial/by-id"));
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

QString AdapterTree::idLink(const QString &id) const
{
    return m_dir.filePath(QStringLiteral("dev/serial/by-id/") + id);
}

QString AdapterTree::stableName(const QString &id)
{
    return QStringLiteral("/dev/serial/by-id/") + id;
}

bool AdapterTree::plug(const QString &name, const QString &target) const
{
    return QFile::link(target, node(name));
}

bool AdapterTree::name(const QString &id, const QString &nodeName) const
{
    return QFile::link(QStringLiteral("../../") + nodeName, idLink(id));
}

void AdapterTree::unplug(const QString &name) const
{
    const QDir ids(m_dir.filePath(QStringLiteral("dev/serial/by-id")));
    for (const QString &id : ids.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(QFileInfo(ids.filePath(id)).symLinkTarget()).fileName() == name)
            QFile::remove(ids.filePath(id));
    }
    QFile::remove(node(name));
}
