#pragma once

#include <QString>
#include <exception>

// Base of every failure that ends a handler and reaches the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A field's text that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EDivByZero : public Exception {
public:
    EDivByZero();
};

// File operations: "Cannot open file ..." and "Cannot create file ...".
class EFileError : public Exception {
public:
    using Exception::Exception;
};
