/*
 * Reads REGEDIT4 text into keys and values, writes them back, and guards each root's file with a
 * lock for the whole of a read, change and write. Document::parse() takes lines from one
 * LineReader, which parseValue() shares so that it can pull the continuation lines of hexadecimal
 * data. toText() picks for each value a form that the parser accepts again. Lookups by name
 * compare folded text while the stored bytes keep their case. A RootFile has to be opened with
 * success before save() writes.
 */
#include "components/store/Registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "util/CodePage.h"
#include "util/Numbers.h"
#include "util/SafeFile.h"

namespace Registry {
namespace {

const QByteArray kHeader = QByteArrayLiteral("REGEDIT4");
// Checked after a comma, so a wrapped line can run slightly past it: bytes are added three columns
// at a time, then comes the backslash.
constexpr int kWrapColumn = 76;

// The form in which names are compared and indexed. The bytes become Unicode first, because
// folding case byte by byte would miss letters above 0x7F.
QString fold(QByteArrayView name)
{
    return CodePage::toUnicode(name.toByteArray()).toCaseFolded();
}

bool hasControl(QByteArrayView bytes)
{
    // The cast matters where char is signed: a byte such as 0xE4 would be negative there and pass
    // for a control byte.
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// A comment line as it is written back: what the reader takes from it again.
QByteArray commentText(QByteArrayView line)
{
    // Carriage returns and blanks can alternate at the end, and LineReader takes off only one CR.
    // A CR left here would be written before the LF and vanish at the next reading, so the
    // document would no longer equal itself after a round trip.
    while (!line.isEmpty() && (isBlank(line.back()) || line.back() == '\r'))
        line.chop(1);
    return line.toByteArray();
}

// One to eight hexadecimal digits, nothing else.
std::optional<uint32_t> parseHexNumber(QByteArrayView s)
{
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. "1f" gives 1, then
    // 0x1f.
    if (s.isEmpty() || s.size() > 8)
        return std::nullopt;
    uint32_t n = 0;
    for (char c : s) {
        const int d = Numbers::hexDigit(uchar(c));
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | uint32_t(d);
    }
    return n;
}

// A quoted text starting at s[pos] == '"'; pos ends past the closing quote.
std::optional<QByteArray> parseQuoted(QByteArrayView s, qsizetype &pos, qsizetype limit)
{
    // The caller's pos moves only on success. The limit counts bytes after unescaping, so an
    // escaped quote counts as one.
    if (pos >= s.size() || s[pos] != '"')
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c == '\\') {
            // Only a backslash and a quote can be escaped. Any other pair, or a backslash that
            // ends the line, fails the whole text.
            if (++i >= s.size() || (s[i] != '\\' && s[i] != '"'))
                return std::nullopt;
            c = s[i];
        }
        if (out.size() >= limit)
            return std::nullopt;
        out.append(c);
    }
    return std::nullopt; // unterminated
}

// Takes one or two digits per byte, with blanks allowed around the commas. Empty input is empty
// data and "01,02," is two bytes, but "01,,02" fails because no digit follows the second comma.
std::optional<QByteArray> parseHexBytes(QByteArrayView s)
{
    QByteArray out;
    qsizetype i = 0;
    while (true) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size())
            return out; // empty data, or a trailing comma
        qsizetype j = i;
        // Looks for up to three digits so that a run such as "123" is seen as too long instead of
        // being split.
        while (j < s.size() && j - i < 3 && Numbers::hexDigit(uchar(s[j])) >= 0)
            ++j;
        if (j == i || j - i > 2)
            return std::nullopt;
        if (out.size() >= kMaxValueBytes)
            return std::nullopt;
        out.append(char(*parseHexNumber(s.sliced(i, j - i))));
        i = j;
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size())
            return out;
        if (s[i] != ',')
            return std::nullopt;
        ++i;
    }
}

QByteArray escaped(QByteArrayView s)
{
    QByteArray out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.append('\\');
        out.append(c);
    }
    return out;
}

// A text that the quoted form can hold: one terminating zero, no control bytes.
bool isPlainText(const Value &v)
{
    // A REG_SZ that fails these tests is written as hex(1): instead, so its exact bytes survive.
    // "a", zero, "b", zero is such a case: the quoted form would have no way to show the inner
    // zero.
    if (v.type != REG_SZ || v.data.isEmpty() || !v.data.endsWith('\0'))
        return false;
    const QByteArrayView body(v.data.constData(), v.data.size() - 1);
    return !body.contains('\0') && !hasControl(body);
}

// Tries the quoted form, then dword, then hexadecimal, which can hold any type and any bytes. A
// REG_DWORD that is not four bytes long therefore comes out as hex(4):.
void writeValue(QByteArray &out, const Value &v)
{
    const qsizetype lineStart = out.size();
    if (v.name.isEmpty())
        out.append('@');
    else
        out.append('"').append(escaped(v.name)).append('"');
    out.append('=');
    if (isPlainText(v)) {
        out.append('"').append(escaped(QByteArrayView(v.data).chopped(1))).append('"');
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // The digits show the number, not the byte order: the data bytes 10 00 00 00 become
        // dword:00000010.
        out.append("dword:").append(QByteArray::number(*v.toDword(), 16).rightJustified(8, '0'));
    } else {
        if (v.type == REG_BINARY)
            out.append("hex:");
        else
            out.append("hex(").append(QByteArray::number(v.type, 16)).append("):");
        qsizetype column = out.size() - lineStart;
        for (qsizetype i = 0; i < v.data.size(); ++i) {
            out.append(QByteArray::number(uchar(v.data[i]), 16).rightJustified(2, '0'));
            column += 2;
            // Commas and line breaks come only between bytes, so the last line never ends in a
            // backslash that would swallow the next value. With the name "A" the prefix takes 8
            // columns: 23 bytes bring it to 77 and break the line, and each later full line holds
            // 25.
            if (i + 1 < v.data.size()) {
                out.append(',');
                ++column;
                if (column >= kWrapColumn) {
                    out.append("\\\n  ");
                    column = 2;
                }
            }
        }
    }
    out.append('\n');
}

// Hands out the lines of a text one at a time, without a CR before the LF.
class LineReader {
public:
    explicit LineReader(QByteArrayView text)
        : m_text(text)
    {
    }
    // The line is a view into the text, which must outlive it. A text ending in LF yields one
    // more, empty line; after that m_pos stands past the size and the reader is done.
    bool next(QByteArrayView &line)
    {
        if (m_pos > m_text.size())
            return false;
        qsizetype end = m_text.indexOf('\n', m_pos);
        if (end < 0)
            end = m_text.size();
        line = m_text.sliced(m_pos, end - m_pos);
        if (line.endsWith('\r'))
            line.chop(1);
        m_pos = end + 1;
        return true;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

// Reads one value line, and the continuation lines of its hexadecimal data.
bool parseValue(QByteArrayView line, LineReader &lines, Value &value)
{
    // On failure the value may be half filled and the reader may have moved on, so the caller has
    // to give up the whole parse.
    qsizetype pos = 0;
    if (line.startsWith('@')) {
        pos = 1;
    } else {
        auto name = parseQuoted(line, pos, kMaxValueNameBytes);
        if (!name)
            return false;
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    const QByteArrayView data = line.sliced(pos);
    if (data.startsWith('"')) {
        qsizetype p = 0;
        // One byte less than the limit, to leave room for the zero added below.
        auto text = parseQuoted(data, p, kMaxValueBytes - 1);
        if (!text || !trimmed(data.sliced(p)).isEmpty())
            return false;
        value.type = REG_SZ;
        value.data = *text + '\0';
        return true;
    }
    if (data.startsWith("dword:")) {
        const auto n = parseHexNumber(data.sliced(6));
        if (!n)
            return false;
        value = Value::dword(value.name, *n);
        return true;
    }
    QByteArrayView hex;
    if (data.startsWith("hex:")) {
        value.type = REG_BINARY;
        hex = data.sliced(4);
    } else if (data.startsWith("hex(")) {
        const qsizetype close = data.indexOf("):");
        // The opening "hex(" takes 4 characters, so "hex(2):" has its close at 5 and one digit
        // between. "hex():" and a missing close both fail here. The type need not be one of
        // ValueType; its number is kept as it stands.
        const auto type = close > 4 ? parseHexNumber(data.sliced(4, close - 4)) : std::nullopt;
        if (!type)
            return false;
        value.type = *type;
        hex = data.sliced(close + 2);
    } else {
        return false; // deletions and anything else are not ours
    }
    // A line ending in "\" goes on in the next one.
    QByteArray joined;
    QByteArrayView piece = trimmed(hex);
    while (piece.endsWith('\\')) {
        joined.append(piece.chopped(1));
        QByteArrayView more;
        // A byte takes about three characters, two digits and a comma, so this bounds the joined
        // text before it is decoded. A backslash on the last line of the file fails too, having
        // nothing to go on with.
        if (joined.size() > 3 * kMaxValueBytes || !lines.next(more))
            return false;
        piece = trimmed(more);
    }
    joined.append(piece);
    auto bytes = parseHexBytes(joined);
    if (!bytes)
        return false;
    value.data = *bytes;
    return true;
}

// Another program may hold the lock for long, or for good: wait a while, then fail.
constexpr int kLockWaitMs = 2000;

// Waits about ms. On the user-interface thread the window goes on painting and port
// events go on being handled; user input waits, so no second store operation starts
// meanwhile. False when the application is ending.
bool pause(int ms)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QThread::msleep(ulong(ms));
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool slept = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        slept = true;
        loop.quit();
    });
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Still false when the loop was ended by something other than the timer, which makes
    // takeLock() give up instead of trying again.
    return slept;
}

// Polls without blocking, as a blocking flock() could not be given up after the deadline. The
// waits grow as 5, 10, 20, 40, 80 and then 100 ms.
bool takeLock(int fd)
{
    const QDeadlineTimer deadline(kLockWaitMs);
    int backOff = 5;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Only a lock held elsewhere is worth waiting for; any other error is final. The pause
        // below is cut to the time left, so one last try follows it before the deadline ends the
        // loop.
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        if (!pause(int(std::min<qint64>(backOff, deadline.remainingTime()))))
            return false;
        backOff = std::min(backOff * 2, 100);
    }
}

} // namespace

QByteArray rootName(Root root)
{
    return root == Root::LocalMachine ? QByteArrayLiteral("HKEY_LOCAL_MACHINE")
                                      : QByteArrayLiteral("HKEY_CURRENT_USER");
}

Value Value::text(const QByteArray &name, const QString &text, uint32_t type)
{
    // The closing zero is part of the data, so "abc" is stored as four bytes.
    return Value{name, type, CodePage::fromUnicode(text) + '\0'};
}

Value Value::dword(const QByteArray &name, uint32_t number)
{
    // Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    // toDword() reads it back from the last byte down.
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((number >> (8 * i)) & 0xFF);
    return Value{name, REG_DWORD, data};
}

std::optional<QString> Value::toText() const
{
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    // Data without a zero byte is taken whole.
    const qsizetype end = data.indexOf('\0');
    return CodePage::toUnicode(end < 0 ? data : data.left(end));
}

std::optional<uint32_t> Value::toDword() const
{
    if (type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | uchar(data[i]);
    return n;
}

// A linear search that folds each name it passes. The pointer holds only until values is changed,
// as by put().
const Value *Key::value(QByteArrayView name) const
{
    const QString wanted = fold(name);
    for (const Value &v : values) {
        if (fold(v.name) == wanted)
            return &v;
    }
    return nullptr;
}

qsizetype Key::put(Value value, qsizetype insertAt)
{
    // Data over the size limit is refused as well as a bad name, since the parser would reject the
    // file that held it.
    if (!isValidValueName(value.name) || value.data.size() > kMaxValueBytes)
        return -1;
    const QString wanted = fold(value.name);
    for (qsizetype i = 0; i < qsizetype(values.size()); ++i) {
        // An existing value keeps its place and its own comments; insertAt and the comments of the
        // value passed in are then ignored.
        if (fold(values[i].name) == wanted) {
            // The name keeps its case as it stood.
            values[i].type = value.type;
            values[i].data = std::move(value.data);
            return i;
        }
    }
    // With three values, -5 inserts at the front and 99 at the end.
    insertAt = std::clamp<qsizetype>(insertAt, 0, values.size());
    values.insert(values.begin() + insertAt, std::move(value));
    return insertAt;
}

bool isValidKeyName(QByteArrayView name)
{
    // A leading '-' is how a REGEDIT4 file asks for a key to be deleted, so such a section must
    // not be read or written as a plain key.
    return !name.isEmpty() && name.size() <= kMaxKeyNameBytes && !name.startsWith('-') &&
           !hasControl(name);
}

bool isValidValueName(QByteArrayView name)
{
    // An empty name is valid here, unlike for keys: it is the key's default value.
    return name.size() <= kMaxValueNameBytes && !hasControl(name);
}

std::optional<Document> Document::parse(QByteArrayView text)
{
    Document doc;
    if (text.isEmpty())
        return doc;
    if (text.size() > kMaxFileBytes)
        return std::nullopt;

    LineReader lines(text);
    QByteArrayView raw;
    if (!lines.next(raw) || trimmed(raw) != kHeader)
        return std::nullopt;

    // Maps a folded name to its position in m_keys. valueIndex runs parallel to m_keys and does
    // the same for each key's values, which spares a search through all earlier names for every
    // line.
    QHash<QString, qsizetype> keyIndex;
    std::vector<QHash<QString, qsizetype>> valueIndex;
    // Points into a vector that grows, so it is set afresh at every section line, after a new key
    // has been added.
    Key *current = nullptr;
    QHash<QString, qsizetype> *currentValues = nullptr;
    QByteArrayList comments; // waiting for the key or value they stand before
    while (lines.next(raw)) {
        const QByteArrayView line = trimmed(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith(';')) {
            comments.append(commentText(line));
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3)
                return std::nullopt;
            const QByteArrayView name = line.sliced(1, line.size() - 2);
            if (!isValidKeyName(name))
                return std::nullopt;
            const QString folded = fold(name);
            auto it = keyIndex.constFind(folded);
            // A section named again, in whatever case, continues the first one. Its comments then
            // stay waiting and go to the next value or new key, or to the end of the document.
            if (it == keyIndex.cend()) {
                it = keyIndex.insert(folded, qsizetype(doc.m_keys.size()));
                doc.m_keys.push_back(Key{name.toByteArray(), {}, std::exchange(comments, {})});
                valueIndex.emplace_back();
            }
            current = &doc.m_keys[*it];
            currentValues = &valueIndex[*it];
            continue;
        }
        if (!current)
            return std::nullopt;
        Value value;
        if (!parseValue(line, lines, value))
            return std::nullopt;
        // A later line of the same name wins, as an import would have it.
        const QString folded = fold(value.name);
        const auto it = currentValues->constFind(folded);
        // After "A"="1" the line "a"="2" leaves one value, still named A and in its first place,
        // holding "2" and the comments of both lines.
        if (it != currentValues->cend()) {
            Value &earlier = current->values[*it];
            earlier.type = value.type;
            earlier.data = std::move(value.data);
            earlier.comments += std::exchange(comments, {});
        } else {
            value.comments = std::exchange(comments, {});
            currentValues->insert(folded, qsizetype(current->values.size()));
            current->values.push_back(std::move(value));
        }
    }
    doc.m_trailing = std::move(comments);
    return doc;
}

QByteArray Document::toText() const
{
    QByteArray out = kHeader + "\n\n";
    auto writeComments = [&out](const QByteArrayList &lines) {
        for (const QByteArray &line : lines)
            out.append(line).append('\n');
    };
    for (const Key &k : m_keys) {
        writeComments(k.comments);
        out.append('[').append(k.name).append("]\n");
        for (const Value &v : k.values) {
            writeComments(v.comments);
            writeValue(out, v);
        }
        // Blank lines are not kept by the parser, so the spacing of the written file is set here
        // alone.
        out.append('\n');
    }
    writeComments(m_trailing);
    return out;
}

const Key *Document::key(QByteArrayView name) const
{
    const QString wanted = fold(name);
    for (const Key &k : m_keys) {
        if (fold(k.name) == wanted)
            return &k;
    }
    return nullptr;
}

Key *Document::key(QByteArrayView name)
{
    // Casting const away is allowed because this overload runs only on a document that is not
    // const itself.
    return const_cast<Key *>(std::as_const(*this).key(name));
}

// Finds the key in any case and leaves its stored name alone. Adding a key may move the others in
// memory, so pointers from earlier calls do not outlive it. Parent keys are not added.
Key *Document::createKey(const QByteArray &name)
{
    if (Key *k = key(name))
        return k;
    if (!isValidKeyName(name))
        return nullptr;
    m_keys.push_back(Key{name, {}});
    return &m_keys.back();
}

QString storeFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without a configuration location the name stays empty, and RootFile::open() then fails
    // instead of using a relative path.
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("tolvane"));
}

QString storeFileName(Root root)
{
    return root == Root::LocalMachine ? QStringLiteral("system.reg") : QStringLiteral("user.reg");
}

RootFile::RootFile(Root root, const QString &folder)
    : m_folder(folder)
    , m_path(folder.isEmpty() ? QString() : QDir(folder).filePath(storeFileName(root)))
{
}

RootFile::~RootFile()
{
    // Only the descriptor goes; the lock file stays on disk for the next program to lock.
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

bool RootFile::open()
{
    // One attempt per object once the lock file has been opened: the descriptor is kept even if a
    // later step fails, so trying again takes a new RootFile.
    if (m_lockFd >= 0 || m_path.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    m_open = false;
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    // The lock is on a file of its own, which save() does not replace. O_CLOEXEC matters because a
    // program started meanwhile would otherwise inherit the descriptor and could keep the lock
    // after this object has closed it.
    m_lockFd =
        ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (m_lockFd < 0 || !takeLock(m_lockFd))
        return false;

    // Read only once the lock is held; a change saved by another program between reading and
    // locking would otherwise be overwritten.
    QByteArray text;
    const int error = SafeFile::read(m_path, kMaxFileBytes, text);
    if (error != 0 && error != ENOENT)
        return false;
    auto doc = Document::parse(text); // a missing file is an empty document
    if (!doc)
        return false;
    m_document = std::move(*doc);
    m_open = true;
    return true;
}

bool RootFile::save()
{
    // Set only after a full read and parse, so a file that could not be understood is never
    // overwritten with an empty document.
    if (!m_open)
        return false;
    const QByteArray text = m_document.toText();
    if (text.size() > kMaxFileBytes)
        return false; // we could not read it back
    return SafeFile::replace(m_path, text) == 0;
}

} // namespace Registry
