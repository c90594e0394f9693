/*
 * Drives one port through a command as a state machine on the event loop, so that many runs can go
 * on side by side. start() opens the port and sends; received blocks then collect in the answer or
 * the read-back, depending on the phase, and each restarts an idle timer whose expiry lets
 * answered() choose the next step. Every ending goes through finish(), which takes effect once,
 * closes port and log, completes the result and emits finished(). The runs share one static
 * pointer, which ties an error text shown by the port component to the run that is losing its
 * device.
 */
#include "tools/card/PortRun.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "components/serialport/ComPort.h"
#include "components/serialport/net/NetPortName.h"
#include "protocol/BlockTransfer.h"
#include "protocol/CommandLine.h"
#include "seriallink/portlog/PortLog.h"
#include "seriallink/portstore/PortStore.h"
#include "util/Guard.h"
#include "util/StopSignals.h"

namespace Card {
namespace {

// The port frame's defaults: read and write time-out multipliers, queue sizes.
constexpr TComTimeouts kTimeouts{-1, 5, 0, 200, 1000};
constexpr TComBuffer kBuffer{512, 1024};

// The name comes from the caller and not from the request's line options, as one request serves
// several ports. Options not given leave the port's present values alone; the two log switches are
// only ever turned on here, so a log enabled in the stored settings stays enabled.
void applyLineOptions(TComPort &port, const QString &name, const Request &request)
{
    const LineOptions &o = request.line;
    port.BeginUpdate();
    port.setPort(name);
    if (o.baudRate) {
        if (*o.baudRate == TBaudRate::brCustom)
            port.setCustomBaudRate(o.customBaudRate);
        port.setBaudRate(*o.baudRate);
    }
    if (o.dataBits)
        port.setDataBits(*o.dataBits);
    if (o.stopBits)
        port.setStopBits(*o.stopBits);
    if (o.parity) {
        // Read, changed in one field and written back, so that the other parity settings survive.
        TComParity parity = port.Parity();
        parity.Bits = *o.parity;
        port.setParity(parity);
    }
    if (o.flow)
        port.setFlowControlSummary(*o.flow);
    if (!request.logFile.isEmpty())
        port.setLog(true);
    if (request.timestamps)
        port.setLogTimestamps(true);
    port.setTimeouts(kTimeouts);
    port.setBuffer(kBuffer);
    port.EndUpdate();
}

QString hex(qint64 value, int digits)
{
    // Pads with zeros on the left and never cuts: hex(10, 2) gives 0A, and a value with more
    // digits than asked for keeps them all.
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// The run whose device is being lost: the component's box text belongs to it.
PortRun *s_losing = nullptr;

} // namespace

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok:
        return QStringLiteral("ok");
    case Outcome::VerifyFailed:
        return QStringLiteral("verify failed");
    case Outcome::NoAnswer:
        return QStringLiteral("no answer");
    case Outcome::CannotOpen:
        return QStringLiteral("cannot open");
    case Outcome::PortLost:
        return QStringLiteral("port lost");
    case Outcome::WriteFailed:
        return QStringLiteral("write failed");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

std::optional<qsizetype> firstDifference(const QByteArray &data, const QByteArray &readBack)
{
    // Only the common length is compared, so neither buffer is read past its end. For data ABCD, a
    // read-back of ABXD gives 2, AB gives 2 as the place where it stops short, and ABCD followed
    // by a status line gives nothing.
    const qsizetype n = std::min(data.size(), readBack.size());
    const auto at = std::mismatch(data.cbegin(), data.cbegin() + n, readBack.cbegin());
    if (at.first != data.cbegin() + n)
        return qsizetype(at.first - data.cbegin());
    if (readBack.size() < data.size())
        return n;
    return std::nullopt;
}

QString differenceText(const QByteArray &data, const QByteArray &readBack, qsizetype offset,
                       int32_t address, int32_t blockSize)
{
    // The address is taken as unsigned, so one with its top bit set does not turn negative. With
    // address 1024, blocks of 1024 and offset 5, the position is 1029: block 1, at 00000400, byte
    // 5. The offset must lie within data, as the results of firstDifference() do.
    const qint64 at = qint64(uint32_t(address)) + offset;
    QString text = QStringLiteral("verify failed: block %1 (at %2) differs at byte %3: wrote %4, ")
                       .arg(at / blockSize)
                       .arg(hex(at - at % blockSize, 8))
                       .arg(at % blockSize)
                       .arg(hex(uchar(data.at(offset)), 2));
    // An offset past the read-back means that the board stopped early, so there is no byte to
    // quote and the lengths are given instead.
    if (offset < readBack.size())
        return text + QStringLiteral("read %1").arg(hex(uchar(readBack.at(offset)), 2));
    return text + QStringLiteral("the board sent only %1 of %2 bytes")
                      .arg(readBack.size())
                      .arg(data.size());
}

QString lastLine(const QByteArray &answer)
{
    static const QRegularExpression colours(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    // Trimming first drops the final line end, which would otherwise leave an empty last line.
    // Latin-1 maps each byte to one character, so odd bytes from the board cannot fail to decode.
    const QList<QByteArray> lines = answer.trimmed().split('\n');
    QString line = QString::fromLatin1(lines.isEmpty() ? QByteArray() : lines.last());
    return line.remove(colours).trimmed();
}

PortRun::PortRun(const Request &request, const QString &port, const QByteArray &data,
                 QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_data(data)
{
    m_result.port = port;
    // A write or verify counts the blocks of its padded text, for example 4096 / 1024 = 4; other
    // commands have no data and use the requested count.
    m_result.blocks = data.isEmpty() ? request.count : int32_t(data.size() / request.blockSize);
    m_idle.setSingleShot(true);
    m_idle.setInterval(request.idleMs);
    connect(&m_idle, &QTimer::timeout, this, &PortRun::answered);
}

PortRun::~PortRun()
{
    // The static pointer must not outlive the run it points to, or the next shown error would be
    // written into a deleted object.
    if (s_losing == this)
        s_losing = nullptr;
}

bool PortRun::takeShownError(const QString &text)
{
    if (!s_losing)
        return false;
    // An earlier error is kept. Clearing the pointer afterwards makes each loss claim one text at
    // most; a false return tells the caller that the text belongs to no run.
    if (s_losing->m_result.error.isEmpty())
        s_losing->m_result.error = text;
    s_losing = nullptr;
    return true;
}

qsizetype PortRun::written() const
{
    // Without a sender, all data counts as written once the phase is past Sending, as in a verify.
    // The comparison relies on the order of the Phase enumerators.
    return m_sender ? m_sender->written() : (m_phase > Phase::Sending ? m_data.size() : 0);
}

QString PortRun::state() const
{
    switch (m_phase) {
    case Phase::Idle:
        return QStringLiteral("waiting");
    case Phase::Opening:
        return QStringLiteral("opening");
    case Phase::Sending:
        return QStringLiteral("writing");
    case Phase::Answer:
        return QStringLiteral("awaiting the answer");
    case Phase::ReadBack:
        return QStringLiteral("verifying");
    case Phase::Closing:
    case Phase::Done:
        break;
    }
    return outcomeName(m_result.outcome);
}

void PortRun::start()
{
    m_started = true;
    m_clock.start();
    m_phase = Phase::Opening;
    m_port = std::make_unique<TComPort>();
    // The run ends one turn later, through the timer, so that takeShownError() can store the
    // component's text first; finish() then keeps that text because it fills only an empty error.
    // The pointer is cleared only if it is still this run's, since another port may have been lost
    // meanwhile.
    connect(m_port.get(), &TComPort::deviceGone, this, [this] {
        s_losing = this;
        // After the component has shown its text.
        QTimer::singleShot(0, this, [this] {
            if (s_losing == this)
                s_losing = nullptr;
            finish(Outcome::PortLost);
        });
    });
    // Connected before the port opens so that no early block is missed. Read-back bytes stay out
    // of the answer and never reach the sink. What arrives while a write is running is kept, but
    // does not start the idle timer, or the run could be judged before its data is out.
    connect(m_port.get(), &TComPort::rxBlock, this, [this](const QByteArray &block) {
        if (m_phase == Phase::ReadBack) {
            m_readBack += block;
        } else {
            m_answer += block;
            if (answerSink && !m_outputFailed && !answerSink(block))
                m_outputFailed = true;
        }
        if (m_phase == Phase::Answer || m_phase == Phase::ReadBack)
            armIdle();
    });
    try {
        if (m_request.line.fromStore)
            PortStore::ReadSettings(*m_port, PortStore::SettingsKey);
        applyLineOptions(*m_port, m_result.port, m_request);
    } catch (const Exception &e) {
        finish(Outcome::Failed, Guard::errorBoxText(e.message()));
        return;
    }
    // Worth a note only: the run goes on with the device server's settings.
    if (m_request.line.setsLine() && note &&
        NetPortName::kindOf(m_result.port) == NetPortName::Kind::Raw)
        note(QStringLiteral("%1 carries no line settings: the device server's own settings apply")
                 .arg(m_result.port));
    try {
        m_port->Open();
    } catch (const Exception &e) {
        finish(Outcome::CannotOpen, e.message());
        return;
    }
    // A run that ended during the opening has already closed its port and reported, so it must not
    // send.
    if (m_done)
        return;
    startLog();
    if (m_request.command != Command::Write) {
        // A verify has no answer stage: its reply is the read-back itself, compared with the data
        // when the board falls quiet.
        const bool verify = m_request.command == Command::Verify;
        sendCommand(m_request.option(), verify ? m_result.blocks : m_request.count);
        // sendCommand() may have finished the run, and its final phase must not be overwritten.
        if (!m_done)
            m_phase = verify ? Phase::ReadBack : Phase::Answer;
        return;
    }
    m_phase = Phase::Sending;
    const QByteArray command =
        CommandLine::build(m_request.key, m_request.option(), m_result.blocks, m_request.address);
    m_sender = new BlockTransfer(this);
    connect(m_sender, &BlockTransfer::progress, this, &PortRun::progress);
    // The bytes are counted before the check of m_done, so that they also enter the result when
    // finish() itself stopped the sender. The command's size is captured by value because the
    // command is local to start().
    connect(m_sender, &BlockTransfer::finished, this,
            [this, commandSize = command.size()](BlockTransfer::End end) {
                m_transferLog.reset();
                m_result.bytesSent += m_sender->written();
                // Data bytes prove that the command line went out before them. If the sender ended
                // early with none written, that is not certain and the command is not counted.
                if (end == BlockTransfer::End::Done || m_sender->written() > 0)
                    m_result.bytesSent += commandSize;
                if (m_done)
                    return;
                if (end == BlockTransfer::End::Stopped || StopSignals::requested()) {
                    finish(Outcome::Interrupted);
                } else if (end == BlockTransfer::End::Failed) {
                    finish(Outcome::WriteFailed, m_sender->message());
                } else {
                    m_phase = Phase::Answer;
                    armIdle();
                    emit progress();
                }
            });
    // The transfer's log entry spans the sending: it is opened before the sender starts and reset
    // as soon as the sender finishes.
    m_transferLog.emplace(m_log.get());
    m_sender->start(*m_port, command, m_data, m_request.delayMs);
    emit progress();
}

void PortRun::startLog()
{
    // The log may be on through the request or through the stored settings; without a file name
    // from the request it opens in the log folder.
    if (!m_port->Log())
        return;
    m_log = std::make_unique<PortLog>(*m_port, nullptr);
    connect(&m_log->log(), &SessionLog::stopped, this, [this](const QString &message) {
        // The first message is kept, as it names the cause.
        if (m_logStopped.isEmpty())
            m_logStopped = message;
    });
    if (m_request.logFile.isEmpty())
        m_log->openInFolder();
    else
        m_log->openFile(m_request.logFile, m_port->LogTimestamps());
    // The log is the context object, so this connection ends with it and the handler cannot run
    // after endLog() has released the log.
    connect(m_port.get(), &TComPort::deviceGone, &m_log->log(),
            [this] { m_log->log().event(SessionLog::Event::Lost); });
}

void PortRun::endLog()
{
    if (!m_log)
        return;
    // The transfer was made from the log, so it has to go first.
    m_transferLog.reset();
    m_log->finish();
    m_log->log().flush();
    // A failure of the last write is heard before the run's result is made.
    QCoreApplication::sendPostedEvents(&m_log->log());
    m_log.reset();
}

void PortRun::sendCommand(const QByteArray &option, int32_t count)
{
    const QByteArray command = CommandLine::build(m_request.key, option, count, m_request.address);
    try {
        // Callers must check m_done afterwards: a stop or a failed write finishes the run in here,
        // and the idle timer then stays off.
        if (StopSignals::requested()) {
            finish(Outcome::Interrupted);
            return;
        }
        m_port->SendString(command);
        m_result.bytesSent += command.size();
    } catch (const EComPort &e) {
        finish(StopSignals::requested() ? Outcome::Interrupted : Outcome::WriteFailed, e.message());
        return;
    }
    armIdle();
    emit progress();
}

void PortRun::answered()
{
    if (m_done)
        return;
    // Only time in which the loop could hear the board counts as quiet: after the loop was
    // held up (another port's write), what arrived meanwhile is handled before we judge.
    if (m_idleArmed.elapsed() > m_request.idleMs + m_request.idleMs / 2 + 20) {
        armIdle();
        return;
    }
    if (m_phase == Phase::Answer) {
        // The output failure is tested first because it spoils the run even though the board did
        // answer.
        if (m_outputFailed) {
            finish(Outcome::Failed, QStringLiteral("cannot write the answer to standard output"));
        } else if (m_answer.isEmpty()) {
            finish(Outcome::NoAnswer,
                   QStringLiteral("no answer within %1 ms").arg(m_request.idleMs));
        } else if (m_request.command == Command::Write && m_request.verify) {
            // The phase changes before the command goes out, so that the reply lands in the
            // read-back. Should the sending fail, finish() sets the final phase after this.
            m_phase = Phase::ReadBack;
            sendCommand("1", m_result.blocks);
        } else {
            finish(Outcome::Ok);
        }
        return;
    }
    // The read-back.
    if (m_readBack.isEmpty()) {
        finish(Outcome::NoAnswer,
               QStringLiteral("no answer to the read-back within %1 ms").arg(m_request.idleMs));
        return;
    }
    m_result.firstDifference = firstDifference(m_data, m_readBack);
    if (m_result.firstDifference)
        finish(Outcome::VerifyFailed, differenceText(m_data, m_readBack, *m_result.firstDifference,
                                                     m_request.address, m_request.blockSize));
    else
        finish(Outcome::Ok);
}

void PortRun::armIdle()
{
    // Timer and clock start together, as answered() compares the time really passed with the
    // interval.
    m_idleArmed.start();
    m_idle.start();
}

void PortRun::stop()
{
    if (m_done)
        return;
    m_started = true; // one not let in yet never will be
    // Works for a run that was never started as well: there is no port or sender to end, and
    // finished() is still emitted, before stop() returns.
    finish(Outcome::Interrupted);
}

void PortRun::finish(Outcome outcome, const QString &error)
{
    if (m_done)
        return;
    // Set before anything else, because stopping the sender or closing the port can lead back
    // here, and a second pass would report twice.
    m_done = true;
    m_idle.stop();
    if (m_sender)
        m_sender->stop();
    m_phase = Phase::Closing;
    // A text already claimed through takeShownError() says more than the caller's and stays.
    if (m_result.error.isEmpty())
        m_result.error = error;
    if (outcome == Outcome::Interrupted && m_result.error.isEmpty())
        m_result.error = QStringLiteral("interrupted");
    if (m_port) {
        try {
            m_port->Close();
        } catch (const Exception &e) {
            // A failure of closing fails a run that had gone well.
            if (outcome == Outcome::Ok) {
                outcome = Outcome::PortLost;
                m_result.error = e.message();
            }
        }
    }
    // The log ends after the port has closed, so that it covers the closing, and before the
    // outcome is fixed, as its failure may still change that.
    endLog();
    // A stopped log fails a run that had gone well; otherwise it is told beside its result.
    if (!m_logStopped.isEmpty()) {
        if (outcome == Outcome::Ok) {
            outcome = Outcome::Failed;
            m_result.error = m_logStopped;
        } else if (note) {
            note(m_logStopped);
        }
    }
    m_result.outcome = outcome;
    m_result.code = [&] {
        switch (outcome) {
        case Outcome::Ok:
            return int(Ok);
        case Outcome::VerifyFailed:
            return int(VerifyFailed);
        case Outcome::NoAnswer:
            return int(NoAnswer);
        // Both are faults of the port and share one exit status; the outcome's name keeps them
        // apart in the report.
        case Outcome::CannotOpen:
        case Outcome::PortLost:
            return int(PortFailed);
        case Outcome::WriteFailed:
            return int(WriteFailed);
        case Outcome::Failed:
            return int(Failed);
        case Outcome::Interrupted:
            break;
        }
        return int(Interrupted);
    }();
    // A write with a read-back still shows the board's answer to the write; only a plain verify
    // takes its line from the read-back.
    m_result.answer = lastLine(m_request.command == Command::Verify ? m_readBack : m_answer);
    m_result.elapsedMs = elapsedMs();
    // The result is complete before the phase becomes Done and the signals go out, so listeners
    // can read state() and result() at once.
    m_phase = Phase::Done;
    emit progress();
    emit finished();
}

} // namespace Card
