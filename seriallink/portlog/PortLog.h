#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "components/sessionlog/SessionLog.h"

class TComPort;

// A session log fed by a port: each block as the port received it (before the terminal
// or the capture change anything) with the times its reads came, and what the port
// sends, a text transfer's data as one summary line. The owner tells it the events.
class PortLog : public QObject {
    Q_OBJECT

public:
    PortLog(TComPort &port, std::shared_ptr<SessionLogSystem> system, QObject *parent = nullptr);

    SessionLog &log() { return m_log; }
    // The files named after the port in the port's log folder (empty: the default one).
    void openInFolder();
    // The raw log at path, the stamped text beside it (.log becomes .txt, else .txt is added).
    void openFile(const QString &path, bool timestamps);
    // Writes "Port closed" and closes; the log's finished() follows once the files are.
    void finish();

    // While one lives, the port's writes are a text transfer's: the first (its command
    // line) is logged as sent, the data after it as one summary line at the end.
    class Transfer {
    public:
        explicit Transfer(PortLog *log);
        ~Transfer();
        Transfer(const Transfer &) = delete;
        Transfer &operator=(const Transfer &) = delete;

    private:
        QPointer<PortLog> m_portLog; // gone when the port closed meanwhile
    };

private:
    void received(const QByteArray &block);
    void sending(const QByteArray &bytes);

    TComPort &m_port;
    SessionLog m_log;
    // A text transfer runs: -1 before its command line, then its data's bytes so far.
    qsizetype m_transferData = -2;
};
