#pragma once

#include <QString>
#include <QTemporaryDir>

// A /dev as udev keeps it for USB serial adapters, under a folder the port list
// is given as its root for the object's life: kernel nodes dev/ttyUSBn (links to
// pseudo-terminals, or whatever a test puts there) and their stable names in
// dev/serial/by-id and by-path. Paths are under the tree.
class AdapterTree {
public:
    AdapterTree();
    ~AdapterTree();
    AdapterTree(const AdapterTree &) = delete;
    AdapterTree &operator=(const AdapterTree &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // dev/<name> in the tree.
    QString node(const QString &name) const;

    // The node stands for target (a pseudo-terminal's side); false when it cannot.
    bool plug(const QString &name, const QString &target) const;
    // dev/serial/<stable> ("by-id/...", "by-path/...") leads to the node, as udev's
    // relative link does.
    bool name(const QString &stable, const QString &nodeName) const;
    // The adapter is gone: its node and every stable name leading to it.
    void unplug(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_savedRoot;
};
