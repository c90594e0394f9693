#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A small stand-in for the registry: one REGEDIT4 text file per root in the
// user's configuration folder. Names and data are kept as the bytes the file
// holds (Windows-1252); keys and value names compare without regard to case.
namespace Registry {

enum ValueType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

enum class Root { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
QByteArray rootName(Root root);

// Limits of what the reader accepts; anything larger is a parse failure.
inline constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxValueBytes = 1024 * 1024;
inline constexpr qsizetype kMaxKeyNameBytes = 4096;
inline constexpr qsizetype kMaxValueNameBytes = 16383;

struct Value {
    QByteArray name; // empty for the key's default value ("@")
    uint32_t type = REG_NONE;
    QByteArray data;              // as the registry holds it: texts with their zero byte
    QByteArrayList comments = {}; // the comment lines (";...") of the file just before it
    bool operator==(const Value &) const = default;

    static Value text(const QByteArray &name, const QString &text, uint32_t type = REG_SZ);
    static Value dword(const QByteArray &name, uint32_t number);

    // The text of a REG_SZ or REG_EXPAND_SZ value, up to its first zero byte.
    std::optional<QString> toText() const;
    // The number of a REG_DWORD value of four bytes.
    std::optional<uint32_t> toDword() const;
};

struct Key {
    QByteArray name; // full name, root first: "HKEY_CURRENT_USER\Software\..."
    std::vector<Value> values;
    QByteArrayList comments = {}; // the comment lines just before its name in the file
    bool operator==(const Key &) const = default;

    const Value *value(QByteArrayView name) const;
    // Replaces the value of that name where it stands, or inserts it at
    // insertAt (clamped). Returns its index; -1 when the name cannot be stored.
    qsizetype put(Value value, qsizetype insertAt);
};

bool isValidKeyName(QByteArrayView name);
bool isValidValueName(QByteArrayView name);

class Document {
public:
    // Parses the REGEDIT4 text form; nothing on anything it does not
    // understand or that exceeds the limits above. An empty text is an empty
    // document. Comment lines are kept with the key or value they precede.
    static std::optional<Document> parse(QByteArrayView text);
    QByteArray toText() const;

    const Key *key(QByteArrayView name) const;
    Key *key(QByteArrayView name);
    // The key of that name, added at the end when missing; null when the name
    // cannot be stored.
    Key *createKey(const QByteArray &name);

    const std::vector<Key> &keys() const { return m_keys; }
    bool operator==(const Document &) const = default;

private:
    std::vector<Key> m_keys;
    QByteArrayList m_trailing; // comment lines after the last value
};

// <configuration folder>/tolvane, honouring XDG_CONFIG_HOME.
QString storeFolder();
QString storeFileName(Root root); // "system.reg" or "user.reg"

// One root's file, held locked from open() to the object's end, so that a
// read, change and write is not interleaved with another program's.
class RootFile {
public:
    explicit RootFile(Root root, const QString &folder = storeFolder());
    ~RootFile();
    RootFile(const RootFile &) = delete;
    RootFile &operator=(const RootFile &) = delete;

    // Creates the folder, takes the lock and reads the file (a missing file
    // is an empty document). False when any of this fails, the lock stays
    // taken by another program for about two seconds, the file is not a
    // regular file or cannot be parsed.
    bool open();
    Document &document() { return m_document; }
    // Writes the document atomically (SafeFile::replace); the old file stays
    // whole on failure.
    bool save();

    QString path() const { return m_path; }

private:
    QString m_folder;
    QString m_path;
    int m_lockFd = -1;
    bool m_open = false;
    Document m_document;
};

} // namespace Registry
