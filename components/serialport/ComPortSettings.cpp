// Storing and loading the line settings in the registry stand-in.
#include <functional>
#include <optional>
#include <utility>

#include "components/serialport/ComPort.h"
#include "components/store/Registry.h"
#include "util/CodePage.h"

namespace {

using Registry::Value;

struct SettingsKey {
    Registry::Root root;
    QByteArray name; // root first
};

// "<root>\<key path>": the key path gets "\" and the component's name.
std::optional<SettingsKey> settingsKey(const QString &location, const QString &component)
{
    const qsizetype slash = location.indexOf(QLatin1Char('\\'));
    const QString rootText = slash < 0 ? location : location.left(slash);
    QString path = slash < 0 ? QString() : location.mid(slash + 1);
    const Registry::Root root =
        rootText.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0
            ? Registry::Root::LocalMachine
            : Registry::Root::CurrentUser;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    path += component;
    // The registry has no key without a name.
    if (path.split(QLatin1Char('\\')).contains(QString()))
        return std::nullopt;
    return SettingsKey{root, Registry::rootName(root) + '\\' + CodePage::fromUnicode(path)};
}

enum class Stored { Missing, Text, WrongType };

Stored storedText(const Registry::Key &key, const char *name, QString &text)
{
    const Value *v = key.value(name);
    if (!v)
        return Stored::Missing;
    const auto t = v->toText();
    if (!t)
        return Stored::WrongType;
    text = *t;
    return Stored::Text;
}

} // namespace

void TComPort::WriteSettings(const QString &location)
{
    const QString component = objectName().isEmpty() ? QStringLiteral("ComPort1") : objectName();
    const auto where = settingsKey(location, component);
    bool ok = false;
    if (where) {
        Registry::RootFile file(where->root);
        Registry::Key *key = file.open() ? file.document().createKey(where->name) : nullptr;
        ok = key != nullptr;
        qsizetype at = 0;
        // Each value goes right after the one written before it, so a key
        // that gains "CustomBaudRate" keeps the table's order.
        auto put = [&](Value v) {
            if (!ok)
                return;
            const qsizetype i = key->put(std::move(v), at);
            ok = i >= 0;
            at = i + 1;
        };
        put(Value::text("Port", m_port));
        put(Value::text("BaudRate", ComNames::baudRate(m_baudRate)));
        if (m_baudRate == TBaudRate::brCustom)
            put(Value::dword("CustomBaudRate", uint32_t(m_customBaudRate)));
        put(Value::text("StopBits", ComNames::stopBits(m_stopBits)));
        put(Value::text("DataBits", ComNames::dataBits(m_dataBits)));
        put(Value::text("Parity", ComNames::parity(m_parity.Bits)));
        put(Value::text("FlowControl", ComNames::flowControl(m_flow.summary())));
        ok = ok && file.save();
    }
    if (!ok)
        throw EComPort(QStringLiteral("Failed to store settings"));
}

void TComPort::ReadSettings(const QString &location)
{
    const EComPort failure(QStringLiteral("Failed to load settings"));
    const QString component = objectName().isEmpty() ? QStringLiteral("ComPort1") : objectName();
    const auto where = settingsKey(location, component);
    if (!where)
        throw failure;
    Registry::Key stored;
    {
        // Held only while reading: applying may reopen the port.
        Registry::RootFile file(where->root);
        if (!file.open())
            throw failure;
        if (const Registry::Key *key = file.document().key(where->name)) {
            stored = *key;
        } else {
            // Loading creates the key, as opening it in the registry would.
            if (!file.document().createKey(where->name) || !file.save())
                throw failure;
        }
    }

    // The stored texts in the order they are applied; a value not stored keeps the
    // present setting. A custom baud rate needs its number too.
    bool customMissing = false;
    const std::pair<const char *, std::function<void(const QString &)>> setters[] = {
        {"Port", [this](const QString &t) { setPort(t); }},
        {"BaudRate",
         [&](const QString &t) {
             setBaudRate(ComNames::baudRateFromName(t));
             if (m_baudRate != TBaudRate::brCustom)
                 return;
             const Value *v = stored.value("CustomBaudRate");
             const auto n = v ? v->toDword() : std::nullopt;
             if (n)
                 setCustomBaudRate(int32_t(*n));
             customMissing = !n;
         }},
        {"StopBits", [this](const QString &t) { setStopBits(ComNames::stopBitsFromName(t)); }},
        {"DataBits", [this](const QString &t) { setDataBits(ComNames::dataBitsFromName(t)); }},
        {"Parity",
         [this](const QString &t) {
             TComParity p = m_parity;
             p.Bits = ComNames::parityFromName(t);
             setParity(p);
         }},
        {"FlowControl",
         [this](const QString &t) { setFlowControlSummary(ComNames::flowControlFromName(t)); }},
    };
    auto apply = [&] {
        for (const auto &[name, set] : setters) {
            QString text;
            const Stored s = storedText(stored, name, text);
            if (s == Stored::WrongType)
                return false;
            if (s == Stored::Text)
                set(text);
            if (customMissing)
                return false;
        }
        return true;
    };

    BeginUpdate();
    bool ok = false;
    try {
        ok = apply();
    } catch (const std::exception &) {
        ok = false;
    }
    // The grouped update ends whatever happened; what was set stays set.
    try {
        EndUpdate();
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok)
        throw failure;
}
