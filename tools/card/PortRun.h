#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "seriallink/portlog/PortLog.h"
#include "tools/card/CardOptions.h"

class BlockTransfer;
class TComPort;

namespace Card {

// How one port's run ended, as the report names it.
enum class Outcome {
    Ok,
    VerifyFailed,
    NoAnswer,
    CannotOpen,
    PortLost,
    WriteFailed,
    Failed, // the stored settings or the answer's output
    Interrupted,
};
QString outcomeName(Outcome outcome);

struct PortResult {
    QString port;
    Outcome outcome = Outcome::Interrupted;
    int code = Interrupted; // the exit status of a run on this port alone
    int32_t blocks = 0;
    qint64 elapsedMs = 0;
    qint64 bytesSent = 0;                     // command lines and data
    std::optional<qsizetype> firstDifference; // from the write's first data byte
    QString answer;                           // the board's last line, without colours
    QString error;
};

// The first byte where a read-back of option 1 (the blocks' bytes as they
// are, then CR LF and the board's status line) differs from the data written;
// the data's length past a read-back that stops short. Nothing when it holds
// them all.
std::optional<qsizetype> firstDifference(const QByteArray &data, const QByteArray &readBack);
// The report's text for a difference at offset of the data written at address.
QString differenceText(const QByteArray &data, const QByteArray &readBack, qsizetype offset,
                       int32_t address, int32_t blockSize);
// The last line of an answer, without its colour sequences and line end.
QString lastLine(const QByteArray &answer);

// One port's command: opened, the command sent (a write's text through the
// sender, paced for this port alone), the answer awaited until the board is
// quiet, a write's blocks read back and compared, closed. Runs on the event
// loop; any number side by side.
class PortRun : public QObject {
    Q_OBJECT

public:
    // data: the padded text of a write or verify; empty otherwise.
    PortRun(const Request &request, const QString &port, const QByteArray &data,
            QObject *parent = nullptr);
    ~PortRun() override;

    // Where the answer goes as it arrives, when it is passed on (one port alone);
    // false when it cannot be written.
    std::function<bool(QByteArrayView)> answerSink;
    // A line for standard error (a setting the line cannot carry).
    std::function<void(const QString &)> note;

    void start();
    // Ends it at its next byte: interrupted, the port closed, finished().
    void stop();
    bool started() const { return m_started; }
    bool done() const { return m_done; }
    const PortResult &result() const { return m_result; }
    // What the progress line shows.
    qsizetype written() const;
    qsizetype total() const { return m_data.size(); }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    QString state() const;
    bool sending() const { return m_phase == Phase::Sending; }

    // The error text the component shows while this run's device is lost.
    static bool takeShownError(const QString &text);

signals:
    void progress();
    void finished();

private:
    enum class Phase { Idle, Opening, Sending, Answer, ReadBack, Closing, Done };

    void sendCommand(const QByteArray &option, int32_t count);
    void startLog();
    void endLog();
    void armIdle();
    void answered();
    void finish(Outcome outcome, const QString &error = {});

    Request m_request;
    QByteArray m_data;
    PortResult m_result;
    Phase m_phase = Phase::Idle;
    bool m_started = false;
    bool m_done = false;
    bool m_outputFailed = false;
    std::unique_ptr<TComPort> m_port;
    BlockTransfer *m_sender = nullptr;
    std::unique_ptr<PortLog> m_log; // with the log on, from the opening to the close
    std::optional<PortLog::Transfer> m_transferLog;
    QString m_logStopped;  // the log's message when it stopped
    QByteArray m_answer;   // of the command
    QByteArray m_readBack; // of a write's or verify's read-back
    QTimer m_idle;
    QElapsedTimer m_idleArmed;
    QElapsedTimer m_clock;
};

} // namespace Card
