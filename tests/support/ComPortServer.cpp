/*
 * Plays the remote end of a telnet serial port for a test. The server's thread sits in poll(),
 * decodes what the client sends and queues its answers in m_out, which the same thread writes to
 * the socket. The test's thread talks to it through fields under m_mutex: a setter changes one and
 * wakes the poll, and a getter hands out a copy. m_changes and m_cv tell a waiting test that
 * something arrived. The second class has no thread and leaves connection attempts hanging.
 */
#include "support/ComPortServer.h"

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254;
constexpr uint8_t kComPort = 44;

bool agreeable(uint8_t verb, uint8_t option)
{
    // The client may WILL binary, SGA and the COM port option; we WILL binary and SGA.
    if (verb == kWill)
        return option == 0 || option == 3 || option == kComPort;
    return option == 0 || option == 3;
}

} // namespace

// A socket listening on 127.0.0.1 at a port the kernel chose, with its
// address in `a`; -1 when there is none.
int listenOnLoopback(int backlog, sockaddr_in &a)
{
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Port 0 in the bind asks the kernel to choose; getsockname then writes the chosen port back
    // into a.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ComPortServer::ComPortServer()
{
    sockaddr_in a{};
    const int fd = listenOnLoopback(4, a);
    if (fd < 0 || !m_wake.isOpen()) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // The thread starts last, so run() finds m_listen and m_port set and can read the listener
    // without the lock.
    m_listen = fd;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

ComPortServer::~ComPortServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The poll in run() has no timeout, so without this wake the join could block for good. The
    // sockets are closed after the join because the thread uses them until it returns.
    m_wake.wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listen, m_client}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString ComPortServer::portName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
}

void ComPortServer::answer(uint8_t code, const QByteArray &value)
{
    std::lock_guard lock(m_mutex);
    m_answers[code] = value;
}

// The caller holds m_mutex. This just queues the bytes; run() sends them at the end of its round,
// so a caller on another thread must also wake the poll, as sendRaw does.
void ComPortServer::sendLocked(const QByteArray &bytes)
{
    m_out += bytes;
}

void ComPortServer::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        sendLocked(bytes);
    }
    m_wake.wake();
}

void ComPortServer::sendData(const QByteArray &bytes)
{
    // In telnet a single 255 starts a command, so a data byte of that value goes out twice: 65 255
    // 66 becomes 65 255 255 66.
    QByteArray escaped;
    for (const char c : bytes) {
        escaped.append(c);
        if (uint8_t(c) == kIac)
            escaped.append(c);
    }
    sendRaw(escaped);
}

void ComPortServer::pauseReading(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    // A poll already under way keeps its old event set; the wake makes run() build a new one with
    // or without POLLIN.
    m_wake.wake();
}

void ComPortServer::dropClient()
{
    {
        std::lock_guard lock(m_mutex);
        // Closing is left to the server's thread, which may be polling or reading that descriptor
        // right now.
        m_drop = true;
    }
    m_wake.wake();
}

QByteArray ComPortServer::data() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

QList<ComPortServer::Command> ComPortServer::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QByteArray ComPortServer::raw() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}

int ComPortServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool ComPortServer::clientWill(uint8_t option) const
{
    std::lock_guard lock(m_mutex);
    return m_clientWill.contains(option);
}

bool ComPortServer::waitFor(const std::function<bool()> &condition, int guardMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Asked without the lock (the condition reads through the getters);
        // a change meanwhile shows in the count, so none is missed.
        const uint64_t seen = m_changes;
        lock.unlock();
        if (condition())
            return true;
        lock.lock();
        // False means the time ran out with no change since the last look; the condition is then
        // asked once more and decides the result.
        if (!m_cv.wait_until(lock, until, [&] { return m_changes != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

bool ComPortServer::waitForData(qsizetype n) const
{
    return waitFor([&] { return data().size() >= n; });
}

bool ComPortServer::waitForCommand(uint8_t code) const
{
    // Looks through the whole history, so a command that came before the call ends the wait at
    // once.
    return waitFor([&] {
        for (const Command &c : commands()) {
            if (c.code == code)
                return true;
        }
        return false;
    });
}

// Called from decode with m_mutex held. An offer is met with its counterpart: 255 251 44 (WILL)
// gets 255 253 44 (DO), or 255 254 44 (DONT) once option 44 is refused. WONT is met with DONT, and
// DONT with WONT, whatever the option.
void ComPortServer::reply(uint8_t verb, uint8_t option)
{
    const bool yes = agreeable(verb, option) && !m_refused.contains(option);
    if (verb == kWill || verb == kWont) {
        if (verb == kWill && yes)
            m_clientWill.insert(option);
        else
            m_clientWill.remove(option);
        sendLocked(byteValues({kIac, yes && verb == kWill ? kDo : kDont, option}));
    } else {
        sendLocked(byteValues({kIac, yes && verb == kDo ? kWill : kWont, option}));
    }
}

// sb is a subnegotiation with its framing and doubled 255s taken off: option, command code, value.
// The answer carries the code plus 100, so 44 1 0 0 37 128 is answered by 255 250 44 101 0 0 37
// 128 255 240.
void ComPortServer::handleCommand(const QByteArray &sb)
{
    if (sb.size() < 2 || uint8_t(sb[0]) != kComPort)
        return;
    const uint8_t code = uint8_t(sb[1]);
    const QByteArray value = sb.mid(2);
    m_commands.append(Command{code, value});
    const auto it = m_answers.find(code);
    // A code without an entry echoes the client's value; an entry holding an empty value keeps the
    // server silent, though the command is already recorded.
    const QByteArray answered = it == m_answers.end() ? value : it->second;
    if (it != m_answers.end() && answered.isEmpty())
        return;
    QByteArray out = byteValues({kIac, kSb, kComPort, uint8_t(code + 100)});
    for (const char c : answered) {
        out.append(c);
        if (uint8_t(c) == kIac)
            out.append(c);
    }
    out.append(char(kIac)).append(char(kSe));
    sendLocked(out);
}

// The parser's place is kept in m_parse, m_verb and m_sb between calls, since one read may end in
// the middle of a sequence: 255 at the end of one and 251 at the start of the next still make a
// WILL.
void ComPortServer::decode(const char *p, qsizetype n)
{
    m_raw.append(p, n);
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(p[i]);
        switch (m_parse) {
        case Parse::Data:
            if (b == kIac)
                m_parse = Parse::Iac;
            else
                m_data.append(char(b));
            break;
        case Parse::Iac:
            if (b == kIac) {
                m_data.append(char(b));
                m_parse = Parse::Data;
            } else if (b >= kWill && b <= kDont) {
                m_verb = b;
                m_parse = Parse::Verb;
            } else if (b == kSb) {
                m_sb.clear();
                m_parse = Parse::Sb;
            } else {
                // Other telnet commands are two bytes long with no option after them, so they are
                // dropped here and data resumes.
                m_parse = Parse::Data;
            }
            break;
        case Parse::Verb:
            reply(m_verb, b);
            m_parse = Parse::Data;
            break;
        case Parse::Sb:
            if (b == kIac)
                m_parse = Parse::SbIac;
            else
                m_sb.append(char(b));
            break;
        case Parse::SbIac:
            if (b == kIac) {
                m_sb.append(char(b));
                m_parse = Parse::Sb;
            } else {
                // A 255 followed by neither 255 nor 240 abandons the subnegotiation without
                // handling it.
                if (b == kSe)
                    handleCommand(m_sb);
                m_parse = Parse::Data;
            }
            break;
        }
    }
}

void ComPortServer::run()
{
    char buf[65536];
    for (;;) {
        bool paused = false;
        bool writing = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            if (m_drop && m_client >= 0) {
                ::close(m_client);
                m_client = -1;
                // Bytes meant for the old client must not reach the next one.
                m_out.clear();
            }
            // Cleared even when nobody is connected, so a drop asked for too early does not hit a
            // later client.
            m_drop = false;
            paused = m_paused;
            writing = !m_out.isEmpty();
        }
        const short clientEvents = short((paused ? 0 : POLLIN) | (writing ? POLLOUT : 0));
        // poll() skips negative descriptors: the listener is watched only while there is no
        // client, and a second one waits in the backlog.
        pollfd fds[3] = {{m_wake.fd(), POLLIN, 0},
                         {m_client < 0 ? m_listen : -1, POLLIN, 0},
                         {m_client, clientEvents, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents & POLLIN)
            m_wake.drain();
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                std::lock_guard lock(m_mutex);
                m_client = c;
                // A new client starts outside any telnet sequence, whereas the recorded data,
                // commands and raw bytes run on across connections.
                m_parse = Parse::Data;
                m_clientWill.clear();
                ++m_connections;
                ++m_changes;
                m_cv.notify_all();
            }
        }
        if (m_client < 0)
            continue;
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t r = ::read(m_client, buf, sizeof buf);
            // Saved before the lock is taken, as later calls may change errno.
            const int err = errno;
            std::lock_guard lock(m_mutex);
            if (r > 0) {
                decode(buf, r);
            } else if (r == 0 || (err != EAGAIN && err != EINTR)) {
                ::close(m_client);
                m_client = -1;
                m_out.clear();
            }
            ++m_changes;
            m_cv.notify_all();
        }
        std::lock_guard lock(m_mutex);
        if (m_client >= 0 && !m_out.isEmpty()) {
            // The socket may take just part of the queue; the rest stays in m_out and POLLOUT
            // brings the loop back for it. MSG_NOSIGNAL keeps a vanished client from ending the
            // test program with SIGPIPE.
            const ssize_t w = ::send(m_client, m_out.constData(), size_t(m_out.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0)
                m_out.remove(0, w);
        }
    }
}

SilentListener::SilentListener()
{
    sockaddr_in a{};
    m_fd = listenOnLoopback(0, a);
    if (m_fd < 0)
        return;
    m_port = ntohs(a.sin_port);
    // One connection the kernel completes for the listener fills its queue of
    // none; the SYN of every later one is dropped.
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // The non-blocking connect returns before the handshake is done, so this waits up to 10
    // seconds for the filler to take its place in the queue.
    pollfd done{m_filler, POLLOUT, 0};
    ::poll(&done, 1, 10000);
}

SilentListener::~SilentListener()
{
    for (int fd : {m_filler, m_fd}) {
        if (fd >= 0)
            ::close(fd);
    }
}
