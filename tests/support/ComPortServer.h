#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "support/WakePipe.h"

struct sockaddr_in;

// A socket listening on 127.0.0.1 at a port the kernel chose, with its
// address in `a`; -1 when there is none.
int listenOnLoopback(int backlog, sockaddr_in &a);

// A small telnet server with the COM port control option on 127.0.0.1, on a
// thread of its own (the port blocks the test's thread while it writes). It
// takes one client at a time and decodes what the client sends with a parser
// of its own. It agrees to binary, suppress-go-ahead and the COM port option
// unless told to refuse one, and answers each command with the value asked
// for unless told otherwise.
class ComPortServer {
public:
    ComPortServer();
    ~ComPortServer();
    ComPortServer(const ComPortServer &) = delete;
    ComPortServer &operator=(const ComPortServer &) = delete;

    bool isListening() const { return m_listen >= 0; }
    uint16_t port() const { return m_port; }
    QString portName() const; // rfc2217://127.0.0.1:<port>

    struct Command {
        uint8_t code = 0;
        QByteArray value;
    };

    // Set before the client connects.
    void refuse(uint8_t option) { m_refused.insert(option); }
    // The value answered to a command; an empty one means no answer at all.
    void answer(uint8_t code, const QByteArray &value);

    // Raw bytes to the client, as they are (telnet commands), or data with IAC doubled.
    void sendRaw(const QByteArray &bytes);
    void sendData(const QByteArray &bytes);
    // Stops reading from the client: its writes back up into the socket buffers.
    void pauseReading(bool paused);
    // Closes the client's connection.
    void dropClient();

    // What the client has sent so far: data (telnet taken off), commands, raw.
    QByteArray data() const;
    QList<Command> commands() const;
    QByteArray raw() const;
    int connections() const;
    // The client's options the server agreed to.
    bool clientWill(uint8_t option) const;

    // Waits until the condition holds or a hang guard passes.
    bool waitFor(const std::function<bool()> &condition, int guardMs = 10000) const;
    bool waitForData(qsizetype n) const;
    bool waitForCommand(uint8_t code) const;

private:
    void run();
    void decode(const char *p, qsizetype n); // with m_mutex held
    void reply(uint8_t verb, uint8_t option);
    void handleCommand(const QByteArray &sb);
    void sendLocked(const QByteArray &bytes);

    int m_listen = -1;
    int m_client = -1;
    WakePipe m_wake;
    uint16_t m_port = 0;
    std::thread m_thread;
    bool m_stop = false;
    bool m_paused = false;
    bool m_drop = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    uint64_t m_changes = 0; // counts what m_cv tells of
    QSet<uint8_t> m_refused;
    QSet<uint8_t> m_clientWill;
    std::map<uint8_t, QByteArray> m_answers;
    QByteArray m_out; // waiting to go to the client
    QByteArray m_data;
    QByteArray m_raw;
    QList<Command> m_commands;
    int m_connections = 0;

    enum class Parse { Data, Iac, Verb, Sb, SbIac };
    Parse m_parse = Parse::Data;
    uint8_t m_verb = 0;
    QByteArray m_sb;
};

// A listener on 127.0.0.1 whose queue is full, so that no further connection
// to it ever completes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    int m_filler = -1;
    uint16_t m_port = 0;
};
