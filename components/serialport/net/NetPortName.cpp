/*
 * Recognises a network port name by its prefix and splits the rest into host and port. Both entry
 * points look the prefix up in the same table; one stops there, the other goes on to the host and
 * then the port digits, and gives up at the first part that does not fit. The address is written
 * only after the last check, so a failed parse leaves it as it was.
 */
#include "components/serialport/net/NetPortName.h"

#include <arpa/inet.h>

namespace NetPortName {
namespace {

struct Scheme {
    Kind kind;
    QLatin1StringView prefix;
};
constexpr Scheme kSchemes[] = {{Kind::Rfc2217, QLatin1StringView("rfc2217://")},
                               {Kind::Raw, QLatin1StringView("socket://")}};

// Letters, digits, '-' and '.', as host names are; no room for options or paths.
bool isHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253 || host.startsWith(u'.') || host.startsWith(u'-'))
        return false;
    for (const QChar c : host) {
        // isLetterOrNumber() also accepts letters outside ASCII, hence the bound at 128.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

const Scheme *schemeOf(const QString &name)
{
    for (const Scheme &s : kSchemes) {
        if (name.startsWith(s.prefix, Qt::CaseInsensitive))
            return &s;
    }
    return nullptr;
}

} // namespace

Kind kindOf(const QString &name)
{
    const Scheme *scheme = schemeOf(name);
    return scheme ? scheme->kind : Kind::None;
}

bool parse(const QString &name, Address &address, QString *reason)
{
    const Scheme *scheme = schemeOf(name);
    const Kind kind = scheme ? scheme->kind : Kind::None;
    const QLatin1StringView prefix = scheme ? scheme->prefix : QLatin1StringView();
    auto fail = [&](const QString &why) {
        if (reason) {
            *reason = QStringLiteral("%1 (the form is %2HOST:PORT)")
                          .arg(why, prefix.isEmpty() ? QStringLiteral("rfc2217://") : prefix);
        }
        return false;
    };
    if (kind == Kind::None)
        return fail(QStringLiteral("not a network port name"));

    const QStringView rest = QStringView(name).mid(prefix.size());
    QStringView host;
    QStringView tail;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("the address has no closing \"]\""));
        // For "[::1]:4000" close is 4, the host is "::1" and the tail is ":4000".
        host = rest.mid(1, close - 1);
        tail = rest.mid(close + 1);
        in6_addr ip6{};
        if (::inet_pton(AF_INET6, host.toLatin1().constData(), &ip6) != 1)
            return fail(QStringLiteral("\"%1\" is not an IPv6 address").arg(host));
    } else {
        // An IPv6 address without brackets does not get through: "::1" splits at its last colon
        // into the host ":", which isHostName() declines.
        const qsizetype colon = rest.lastIndexOf(u':');
        host = colon < 0 ? rest : rest.left(colon);
        tail = colon < 0 ? QStringView() : rest.mid(colon);
        if (host.isEmpty())
            return fail(QStringLiteral("the host is missing"));
        if (!isHostName(host))
            return fail(QStringLiteral("\"%1\" is not a host name or address").arg(host));
    }
    // The tail keeps its colon, so "host" and "host:" both end here.
    if (!tail.startsWith(u':') || tail.size() == 1)
        return fail(QStringLiteral("the port number is missing"));
    const QStringView digits = tail.mid(1);
    // Five digits cannot overflow toUInt(), and the digit test keeps out signs and spaces. "65536"
    // passes both and fails on the range.
    bool ok = digits.size() <= 5;
    for (const QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    const uint number = ok ? digits.toUInt(&ok) : 0;
    if (!ok || number == 0 || number > 65535)
        return fail(QStringLiteral("\"%1\" is not a port number from 1 to 65535").arg(digits));

    address.kind = kind;
    address.host = host.toString();
    address.port = uint16_t(number);
    return true;
}

} // namespace NetPortName
