#include "util/Exception.h"

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

EDivByZero::EDivByZero()
    : Exception(QStringLiteral("Division by zero"))
{
}
