// Linked into every test: before anything reads them, the process gets folders of its own for
// its home, configuration (Qt's settings among it), data, cache, state, runtime files and port
// lock files, removed when it ends. So no test reads or leaves anything in the machine's own
// folders or in what an earlier run left behind.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "components/serialport/ComPortLock.h"

namespace {

class PrivateFolders {
public:
    PrivateFolders()
    {
        if (!m_dir.isValid())
            fail(m_dir.path());
        const struct {
            const char *variable;
            const char *folder;
        } places[] = {{"HOME", "home"},
                      {"XDG_CONFIG_HOME", "config"},
                      {"XDG_DATA_HOME", "data"},
                      {"XDG_CACHE_HOME", "cache"},
                      {"XDG_STATE_HOME", "state"},
                      {"XDG_RUNTIME_DIR", "run"}};
        for (const auto &place : places)
            qputenv(place.variable, QFile::encodeName(make(place.folder)));
        ComPortLock::setDirectory(make("lock"));
    }

    ~PrivateFolders()
    {
        // A forked child that ends normally leaves the folders to the test.
        if (::getpid() != m_owner)
            m_dir.setAutoRemove(false);
    }

private:
    [[noreturn]] static void fail(const QString &path)
    {
        std::fprintf(stderr, "cannot make the test's own folder %s\n", qPrintable(path));
        std::exit(2);
    }

    QString make(const char *name)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
            fail(path);
        return path;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tolvane-test-XXXXXX")};
    const pid_t m_owner = ::getpid();
};

const PrivateFolders folders;

} // namespace
