#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// A ser2net started in the foreground for one test, in front of a serial
// device (a pseudo-terminal): one telnet accepter with the COM port control
// option and one raw TCP accepter, both on 127.0.0.1 at free ports. Stopped
// with the object.
class Ser2Net {
public:
    // The ser2net program, or an empty text when it is not installed.
    static QString program();

    explicit Ser2Net(const QString &device);
    ~Ser2Net();
    Ser2Net(const Ser2Net &) = delete;
    Ser2Net &operator=(const Ser2Net &) = delete;

    // Listening on both ports; else error() says why not.
    bool isRunning() const;
    QString error() const { return m_error; }

    QString rfc2217Name() const; // rfc2217://127.0.0.1:<port>
    QString rawName() const;     // socket://127.0.0.1:<port>
    uint16_t telnetPort() const { return m_telnetPort; }
    uint16_t rawPort() const { return m_rawPort; }

    // Ends the server: every connection goes with it.
    void stop();

private:
    bool start(const QString &device);

    QTemporaryDir m_dir;
    QProcess m_process;
    uint16_t m_telnetPort = 0;
    uint16_t m_rawPort = 0;
    QString m_error;
};
