#include "seriallink/portstore/PortStore.h"

#include <optional>

#include "components/serialport/ComPort.h"
#include "components/store/Registry.h"
#include "util/CodePage.h"

namespace PortStore {
namespace {

using Registry::Value;

struct SettingsKey {
    Registry::Root root;
    QByteArray name; // root first
};

// "<root>\<key path>": the key path gets "\" and the component's name.
std::optional<SettingsKey> settingsKey(const QString &location, const TComPort &port)
{
    const QString component =
        port.objectName().isEmpty() ? QStringLiteral("ComPort1") : port.objectName();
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

// A load in progress: "CustomBaudRate" is read only after a stored "BaudRate" of "Custom".
struct Loading {
    TComPort &port;
    bool customNeeded = false;
};

// A stored text given to set; a text stored as another type is a failure, a
// value not stored keeps the present setting.
template <typename Set> bool loadText(const Value *stored, Set set)
{
    if (!stored)
        return true;
    const auto text = stored->toText();
    if (text)
        set(*text);
    return text.has_value();
}

struct StoredValue {
    const char *name;
    // The value to store; nothing when this one is not stored.
    std::optional<Value> (*store)(const char *name, const TComPort &port);
    // Applies what is stored (null when nothing is); false on a failure.
    bool (*load)(Loading &loading, const Value *stored);
};

// A setting stored as its name.
template <auto get, auto set, auto toName, auto fromName> StoredValue named(const char *name)
{
    return {name,
            [](const char *n, const TComPort &p) -> std::optional<Value> {
                return Value::text(n, toName((p.*get)()));
            },
            [](Loading &l, const Value *v) {
                return loadText(v, [&](const QString &t) { (l.port.*set)(fromName(t)); });
            }};
}

// The stored values in the order they are written and read.
const StoredValue kValues[] = {
    {"Port",
     [](const char *name, const TComPort &p) -> std::optional<Value> {
         return Value::text(name, p.Port());
     },
     [](Loading &l, const Value *v) {
         return loadText(v, [&](const QString &t) { l.port.setPort(t); });
     }},
    {"BaudRate",
     [](const char *name, const TComPort &p) -> std::optional<Value> {
         return Value::text(name, ComNames::baudRate(p.BaudRate()));
     },
     [](Loading &l, const Value *v) {
         return loadText(v, [&](const QString &t) {
             l.port.setBaudRate(ComNames::baudRateFromName(t));
             l.customNeeded = l.port.BaudRate() == TBaudRate::brCustom;
         });
     }},
    {"CustomBaudRate",
     [](const char *name, const TComPort &p) -> std::optional<Value> {
         if (p.BaudRate() != TBaudRate::brCustom)
             return std::nullopt;
         return Value::dword(name, uint32_t(p.CustomBaudRate()));
     },
     [](Loading &l, const Value *v) {
         if (!l.customNeeded)
             return true;
         const auto n = v ? v->toDword() : std::nullopt;
         if (n)
             l.port.setCustomBaudRate(int32_t(*n));
         return n.has_value();
     }},
    named<&TComPort::StopBits, &TComPort::setStopBits, ComNames::stopBits,
          ComNames::stopBitsFromName>("StopBits"),
    named<&TComPort::DataBits, &TComPort::setDataBits, ComNames::dataBits,
          ComNames::dataBitsFromName>("DataBits"),
    {"Parity",
     [](const char *name, const TComPort &p) -> std::optional<Value> {
         return Value::text(name, ComNames::parity(p.Parity().Bits));
     },
     [](Loading &l, const Value *v) {
         return loadText(v, [&](const QString &t) {
             TComParity parity = l.port.Parity();
             parity.Bits = ComNames::parityFromName(t);
             l.port.setParity(parity);
         });
     }},
    named<&TComPort::FlowControlSummary, &TComPort::setFlowControlSummary, ComNames::flowControl,
          ComNames::flowControlFromName>("FlowControl"),
    // Not stored by older versions: missing means off, so their stores load as before.
    {"Reconnect",
     [](const char *name, const TComPort &p) -> std::optional<Value> {
         return Value::text(name, p.Reconnect() ? QStringLiteral("True") : QStringLiteral("False"));
     },
     [](Loading &l, const Value *v) {
         l.port.setReconnect(false);
         return loadText(v, [&](const QString &t) {
             l.port.setReconnect(t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
         });
     }},
};

} // namespace

void WriteSettings(const TComPort &port, const QString &location)
{
    const auto where = settingsKey(location, port);
    bool ok = false;
    if (where) {
        Registry::RootFile file(where->root);
        Registry::Key *key = file.open() ? file.document().createKey(where->name) : nullptr;
        ok = key != nullptr;
        qsizetype at = 0;
        // Each value goes right after the one written before it, so a key
        // that gains "CustomBaudRate" keeps the table's order.
        for (const StoredValue &s : kValues) {
            std::optional<Value> v = ok ? s.store(s.name, port) : std::nullopt;
            if (!v)
                continue;
            const qsizetype i = key->put(std::move(*v), at);
            ok = i >= 0;
            at = i + 1;
        }
        ok = ok && file.save();
    }
    if (!ok)
        throw EComPort(QStringLiteral("Failed to store settings"));
}

void ReadSettings(TComPort &port, const QString &location)
{
    const EComPort failure(QStringLiteral("Failed to load settings"));
    const auto where = settingsKey(location, port);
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

    Loading loading{port};
    port.BeginUpdate();
    bool ok = true;
    try {
        for (const StoredValue &s : kValues) {
            ok = s.load(loading, stored.value(s.name));
            if (!ok)
                break;
        }
    } catch (const std::exception &) {
        ok = false;
    }
    // The grouped update ends whatever happened; what was set stays set.
    try {
        port.EndUpdate();
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok)
        throw failure;
}

} // namespace PortStore
