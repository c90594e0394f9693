// Network ports: raw TCP, and telnet with the COM port control option.
#include "components/serialport/net/NetDevice.h"

#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr size_t kReadChunk = 64 << 10;
// How often the send queue is looked at while it empties: from a loopback's
// turn-around up to a slow link's.
constexpr auto kFirstLook = 20us;
constexpr auto kLongestLook = 5ms;
// Bounds on what a server can make us keep: answers waiting to be looked at,
// and our replies to its negotiation queued while it does not read.
constexpr qsizetype kMaxAnswers = 64;
constexpr qsizetype kMaxReplyBacklog = 64 << 10;
// How long the server's answers may take when the write time-out has no bound.
constexpr auto kAnswerFallback = 10s;
// How long the send queue is looked at without sleeping first: on loopback
// the acknowledgement comes within it, and a sleep costs more than the looking
// (bench_transfer: 26 instead of 82 microseconds of the window's thread a byte).
constexpr auto kSpin = 60us;
// While the server holds our output, how often we look whether it still does.
constexpr auto kSuspendLook = 2ms;

// A name lookup on a thread of its own, so that a name service that does not
// answer holds the opening up no longer than its bound. The thread may
// outlive the wait; it holds its own share of the result.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    int err = 0;
    addrinfo *result = nullptr;
    ~Lookup()
    {
        if (result)
            ::freeaddrinfo(result);
    }
};

// 0 with the addresses, or the errno: ENXIO for a name no one knows.
int lookUp(const NetPortName::Address &address, ComDevice::Deadline deadline,
           std::shared_ptr<Lookup> &out)
{
    auto lookup = std::make_shared<Lookup>();
    const QByteArray host = address.host.toLatin1();
    const QByteArray port = QByteArray::number(address.port);
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *result = nullptr;
        const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &result);
        const int err = errno;
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->err = err;
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    auto finished = [&] { return lookup->finished; };
    if (deadline == ComDevice::Deadline::max())
        lookup->done.wait(lock, finished);
    else if (!lookup->done.wait_until(lock, deadline, finished))
        return ETIMEDOUT;
    switch (lookup->rc) {
    case 0:
        out = lookup;
        return 0;
    case EAI_SYSTEM:
        return lookup->err ? lookup->err : EIO;
    case EAI_AGAIN:
        return EAGAIN; // the name service did not answer
    case EAI_MEMORY:
        return ENOMEM;
    default:
        return ENXIO; // no such host
    }
}

// SET-CONTROL answers DTR and RTS too, which not every server does (ser2net
// does not on a device without modem lines): only the flow control's is awaited.
bool isFlowAnswer(const Rfc2217::Answer &a)
{
    const int v = a.value.isEmpty() ? -1 : uint8_t(a.value[0]);
    return v >= Rfc2217::ControlFlowNone && v <= Rfc2217::ControlFlowHardware;
}

bool isGone(int err)
{
    return err == EPIPE || err == ECONNRESET || err == ENOTCONN;
}

} // namespace

NetDevice::~NetDevice()
{
    stopWatching();
    if (m_fd >= 0) {
        // What we sent last (a purge) goes before the end; unread input
        // would make the close a reset that throws it away.
        ::shutdown(m_fd, SHUT_WR);
        char sink[4096];
        while (::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ::close(m_fd);
    }
}

ComDevice::Deadline NetDevice::openDeadline() const
{
    // Without a bound of the operator's, a server that never answers would hold
    // the window for good: it gets as long as a connection attempt on a slow link.
    return Clock::now() + (m_openBound > Clock::duration::zero() ? m_openBound : kAnswerFallback);
}

int NetDevice::open(const QString &portName, Deadline deadline)
{
    if (!NetPortName::parse(portName, m_address))
        return EINVAL;
    if (deadline != Deadline::max())
        m_openBound = std::max<Clock::duration>(deadline - Clock::now(), 1ms);
    if (const int err = makeWake())
        return err;
    if (const int err = connectTo(deadline))
        return err;
    if (isTelnet()) {
        QByteArray offers;
        {
            std::lock_guard lock(m_mutex);
            offers = m_session.start();
        }
        std::lock_guard lock(m_sendMutex);
        if (const int err = sendLocked(offers))
            return err;
    }
    // Reading starts now: the answers to the line settings come before watching does.
    startThread();
    return 0;
}

int NetDevice::connectTo(Deadline deadline)
{
    std::shared_ptr<Lookup> lookup;
    if (const int err = lookUp(m_address, deadline, lookup))
        return err;
    int err = ENXIO;
    for (const addrinfo *ai = lookup->result; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int result = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        while (result == EINPROGRESS || result == EINTR) {
            result = waitUntil(fd, POLLOUT, deadline, std::chrono::microseconds(-1));
            pollfd done{fd, POLLOUT, 0};
            if (result == 0 && ::poll(&done, 1, 0) == 0) {
                result = EINPROGRESS; // the wait ended at the deadline: ETIMEDOUT next
            } else if (result == 0) {
                socklen_t len = sizeof result;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len) != 0)
                    result = errno;
            } else if (result == EINTR) {
                break; // a stop asked of the program
            }
        }
        if (result == 0) {
            // Bytes go out as they are written, as on a serial line.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_fd = fd;
            return 0;
        }
        ::close(fd);
        err = result;
        if (err == ETIMEDOUT || err == EINTR)
            break; // the bound is spent: no time for the other addresses
    }
    return err;
}

// Reading

void NetDevice::arrived(const char *bytes, qsizetype n)
{
    if (!isTelnet()) {
        m_found.data.append(bytes, n);
        return;
    }
    Rfc2217::Session::Output o;
    m_session.feed(QByteArrayView(bytes, n), o);
    m_found.data.append(o.data);
    if (o.modemState >= 0) {
        const bool cts = o.modemState & Rfc2217::ModemCts;
        if (cts != m_cts) {
            m_cts = cts;
            m_found.cts = cts ? 1 : 0;
        }
    }
    if (o.suspended >= 0)
        m_suspended = o.suspended == 1;
    // A server that answers what was never asked cannot make us hold more than this.
    for (const Rfc2217::Answer &a : std::as_const(o.answers)) {
        if (m_answers.size() < kMaxAnswers)
            m_answers.append(a);
    }
    if (!o.answers.isEmpty() || o.negotiated || o.suspended >= 0)
        m_changed.notify_all();
    if (!o.reply.isEmpty()) {
        // Sent by the reader once it lets go of m_mutex: replies go after
        // whatever whole sequences are queued already.
        m_reply.append(o.reply);
    }
}

void NetDevice::watch()
{
    QByteArray buffer(qsizetype(kReadChunk), Qt::Uninitialized);
    for (;;) {
        bool room = true;
        if (!keepWatching(room))
            return;
        bool sending = false;
        {
            std::lock_guard lock(m_sendMutex);
            sending = !m_out.isEmpty() && !m_suspended;
        }
        const short events = short((room ? POLLIN : 0) | (sending ? POLLOUT : 0));
        pollfd fds[2] = {{events ? m_fd : -1, events, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            std::lock_guard lock(m_mutex);
            m_found.lost = err;
            m_gone = err;
            post();
            m_changed.notify_all();
            return;
        }
        if (fds[1].revents & POLLIN)
            woken();
        const short ev = fds[0].revents;
        if (ev & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(m_fd, buffer.data(), kReadChunk, MSG_DONTWAIT);
            const int err = errno;
            if (n < 0 && (err == EAGAIN || err == EINTR))
                continue;
            QByteArray reply;
            {
                std::lock_guard lock(m_mutex);
                if (n > 0) {
                    arrived(buffer.constData(), n);
                    int more = 0;
                    m_sourceEmpty = ::ioctl(m_fd, FIONREAD, &more) != 0 || more == 0;
                } else {
                    // The server closed the connection, or it broke.
                    m_gone = n == 0 ? ECONNRESET : err;
                    m_found.lost = m_gone;
                    m_changed.notify_all();
                }
                reply.swap(m_reply);
                post();
            }
            if (!reply.isEmpty()) {
                std::lock_guard lock(m_sendMutex);
                // Declining what a server keeps asking while it reads nothing is not worth memory.
                if (m_out.size() < kMaxReplyBacklog)
                    sendLocked(reply);
            }
            if (n <= 0)
                return;
        }
        if (ev & POLLOUT) {
            std::lock_guard lock(m_sendMutex);
            flushLocked();
        }
    }
}

// Writing

int NetDevice::flushLocked()
{
    while (!m_out.isEmpty() && !m_suspended) {
        const ssize_t w =
            ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            m_out.remove(0, w);
            m_sent += uint64_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN)
            return 0;
        // However it shows (EPIPE after the server's FIN, ECONNRESET after its
        // reset), the server has gone: said one way.
        return w < 0 ? (isGone(errno) ? ECONNRESET : errno) : EIO;
    }
    return 0;
}

int NetDevice::sendLocked(const QByteArray &bytes)
{
    m_out.append(bytes);
    const int err = flushLocked();
    if (!m_out.isEmpty())
        wake(); // the reader sends the rest as the socket takes it
    return err;
}

ComDevice::Written NetDevice::write(const char *data, qsizetype size, Deadline deadline)
{
    Written w;
    if (const int gone = m_gone) {
        w.error = gone;
        return w;
    }
    const QByteArrayView view(data, size);
    bool binary = true;
    if (isTelnet()) {
        std::lock_guard lock(m_mutex);
        binary = m_session.sendBinary();
    }
    const QByteArray line = isTelnet() ? Rfc2217::escape(view, binary) : view.toByteArray();

    uint64_t start = 0; // where our bytes begin in everything ever sent
    {
        std::lock_guard lock(m_sendMutex);
        start = m_sent + uint64_t(m_out.size());
        m_out.append(line);
    }
    const uint64_t end = start + uint64_t(line.size());
    for (;;) {
        {
            std::lock_guard lock(m_sendMutex);
            w.error = flushLocked();
            if (!w.error && m_sent >= end) {
                w.bytes = size;
                return w;
            }
        }
        if (!w.error)
            w.error = m_gone;
        if (!w.error) {
            w.error = m_suspended
                          ? waitUntil(-1, 0, deadline, kSuspendLook)
                          : waitUntil(m_fd, POLLOUT, deadline, std::chrono::microseconds(-1));
        }
        if (w.error)
            break;
    }

    // Cut short: what the socket has not taken is given up, but never half a
    // telnet sequence, which would garble what follows.
    std::lock_guard lock(m_sendMutex);
    const uint64_t taken = m_sent > start ? std::min(m_sent - start, end - start) : 0;
    uint64_t pos = 0; // the end of the last byte begun, in our line's bytes
    qsizetype begun = 0;
    for (; begun < size && pos < taken; ++begun) {
        const uint8_t c = uint8_t(data[begun]);
        pos += (isTelnet() && (c == Rfc2217::IAC || (c == '\r' && !binary))) ? 2 : 1;
    }
    w.bytes = begun; // one whose second half is still queued goes out whole
    const uint64_t dropFrom = std::max(start + pos, m_sent);
    if (end > dropFrom)
        m_out.remove(qsizetype(dropFrom - m_sent), qsizetype(end - dropFrom));
    return w;
}

int NetDevice::drain(Deadline deadline)
{
    auto look = kFirstLook;
    const auto spinUntil = Clock::now() + kSpin;
    for (;;) {
        bool pending = false;
        {
            std::lock_guard lock(m_sendMutex);
            if (const int err = flushLocked())
                return err;
            pending = !m_out.isEmpty();
        }
        if (const int gone = m_gone)
            return gone;
        int queued = 0;
        if (::ioctl(m_fd, SIOCOUTQ, &queued) != 0)
            return errno;
        if (!pending && queued == 0)
            return 0;
        int err = 0;
        if (pending && !m_suspended) {
            err = waitUntil(m_fd, POLLOUT, deadline, std::chrono::microseconds(-1));
        } else if (Clock::now() < spinUntil) {
            // A nearby server acknowledges within microseconds: sooner than a sleep wakes.
            continue;
        } else {
            err = waitUntil(-1, 0, deadline, look);
            look = std::min<std::chrono::microseconds>(look * 2, kLongestLook);
        }
        if (err)
            return err;
    }
}

int NetDevice::purge()
{
    if (m_gone)
        return 0; // nothing left to cancel
    if (!isTelnet())
        return 0;
    int err = 0;
    {
        std::lock_guard lock(m_sendMutex);
        err = sendLocked(Rfc2217::command(Rfc2217::PurgeData, Rfc2217::PurgeBoth));
    }
    if (isGone(err))
        return 0;
    if (err)
        return err;
    // Let it leave before the connection ends; a server gone is no failure here.
    const int drained = drain(std::min(openDeadline(), Clock::now() + 1s));
    return drained == ETIMEDOUT || isGone(drained) ? 0 : drained;
}

// Line settings and modem lines

int NetDevice::command(const QList<QByteArray> &commands, const QList<uint8_t> &awaited,
                       Deadline deadline)
{
    {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
    }
    {
        std::lock_guard lock(m_sendMutex);
        if (const int err = sendLocked(commands.join()))
            return err;
    }
    // Servers answer in an order of their own.
    std::unique_lock lock(m_mutex);
    auto answered = [&] {
        if (m_gone)
            return true;
        for (const uint8_t c : awaited) {
            if (std::none_of(m_answers.begin(), m_answers.end(), [c](const Rfc2217::Answer &a) {
                    return a.command == c && (c != Rfc2217::SetControl || isFlowAnswer(a));
                }))
                return false;
        }
        return true;
    };
    if (!m_changed.wait_until(lock, deadline, answered))
        return ETIMEDOUT;
    return m_gone;
}

int NetDevice::applyLine(const ComLine &line)
{
    m_inEffect = line;
    m_dtr = line.dtrOn;
    m_rts = line.rtsHandshake || line.rtsOn;
    if (!isTelnet())
        return 0;

    using namespace Rfc2217;
    const Deadline deadline = openDeadline();
    {
        std::unique_lock lock(m_mutex);
        auto settled = [&] {
            return m_session.local(ComPortOption) != Session::State::WantYes || m_gone;
        };
        if (!m_changed.wait_until(lock, deadline, settled))
            return ETIMEDOUT;
        if (m_gone)
            return m_gone;
        if (m_session.local(ComPortOption) != Session::State::Yes)
            return EOPNOTSUPP; // a plain telnet server: no line settings
    }

    static constexpr uint8_t kParity[] = {ParityNone, ParityOdd, ParityEven, ParityMark,
                                          ParitySpace};
    static constexpr uint8_t kStop[] = {StopOne, StopOneAndHalf, StopTwo};
    const uint8_t flow = line.rtsHandshake                     ? ControlFlowHardware
                         : (line.xonXoffOut || line.xonXoffIn) ? ControlFlowXonXoff
                                                               : ControlFlowNone;
    QList<QByteArray> commands;
    // What the server's queues hold from before us is none of this opening's.
    if (!m_purgedOnOpen)
        commands.append(Rfc2217::command(PurgeData, PurgeBoth));
    m_purgedOnOpen = true;
    commands += {
        Rfc2217::command(SetBaudRate, baudRateValue(line.baud)),
        Rfc2217::command(SetDataSize, uint8_t(5 + int(line.dataBits))),
        Rfc2217::command(SetParity, kParity[int(line.parity)]),
        Rfc2217::command(SetStopSize, kStop[int(line.stopBits)]),
        Rfc2217::command(SetControl, flow),
    };
    // DTR and RTS follow by setModemLine().
    // A setting the server does not take it leaves unanswered (ser2net: 1.5 stop bits).
    if (const int err = command(
            commands, {SetBaudRate, SetDataSize, SetParity, SetStopSize, SetControl}, deadline))
        return err;

    // What the server says it runs with.
    std::lock_guard lock(m_mutex);
    for (const Answer &a : std::as_const(m_answers)) {
        const int v = a.value.isEmpty() ? -1 : uint8_t(a.value[0]);
        switch (a.command) {
        case SetBaudRate:
            // An answer too short to hold a rate, or a rate of 0, tells nothing:
            // the rate asked for stands, and no notice is given for it.
            if (const uint32_t baud = baudRateFromValue(a.value))
                m_inEffect.baud = baud;
            break;
        case SetDataSize:
            if (v >= 5 && v <= 8)
                m_inEffect.dataBits = TDataBits(v - 5);
            break;
        case SetParity:
            if (v >= ParityNone && v <= ParitySpace)
                m_inEffect.parity = TParityBits(v - ParityNone);
            break;
        case SetStopSize:
            if (v == StopOne || v == StopTwo || v == StopOneAndHalf)
                m_inEffect.stopBits = v == StopOne   ? TStopBits::sbOneStopBit
                                      : v == StopTwo ? TStopBits::sbTwoStopBits
                                                     : TStopBits::sbOne5StopBits;
            break;
        case SetControl:
            // DTR and RTS are not read back.
            if (isFlowAnswer(a)) {
                m_inEffect.rtsHandshake = v == ControlFlowHardware;
                m_inEffect.xonXoffIn = m_inEffect.xonXoffOut = v == ControlFlowXonXoff;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

int NetDevice::readLine(ComLine &inEffect)
{
    inEffect = m_inEffect;
    return 0;
}

int NetDevice::modemLines(unsigned &lines)
{
    std::lock_guard lock(m_mutex);
    lines = (m_cts ? mlCTS : 0u) | (m_dtr ? mlDTR : 0u) | (m_rts ? mlRTS : 0u);
    return 0;
}

int NetDevice::setModemLine(ModemLine line, bool on)
{
    if (line != mlDTR && line != mlRTS)
        return 0;
    (line == mlDTR ? m_dtr : m_rts) = on;
    if (!isTelnet())
        return 0;
    using namespace Rfc2217;
    const uint8_t value =
        line == mlDTR ? (on ? ControlDtrOn : ControlDtrOff) : (on ? ControlRtsOn : ControlRtsOff);
    std::lock_guard lock(m_sendMutex);
    return sendLocked(Rfc2217::command(SetControl, value));
}
