// Parser and screen model under arbitrary bytes. The first three bytes choose
// the grid size, emulation, wrapping, 7-bit masking and the block size; the
// rest is the received stream. Besides crashes it checks that the caret stays
// on the grid (in the region in origin mode), the grid keeps its width or the
// 132 columns, answers stay bounded and are only the fixed forms, and that
// blocks of any size give the same screen as the whole stream at once.
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"

namespace {

bool sameScreen(const TerminalScreen &a, const TerminalScreen &b)
{
    if (a.columns() != b.columns() || a.rows() != b.rows() || a.caretRow() != b.caretRow() ||
        a.caretColumn() != b.caretColumn() || a.wrapPending() != b.wrapPending() ||
        !(a.pen() == b.pen()) || a.autowrap() != b.autowrap() || a.insertMode() != b.insertMode() ||
        a.reverseScreen() != b.reverseScreen())
        return false;
    // A cell's fields fill its eight bytes, so rows compare as bytes: fast
    // under the fuzzer's instrumentation.
    const size_t rowBytes = size_t(a.columns()) * sizeof(TermCell);
    for (int r = 0; r < a.rows(); ++r)
        if (a.lineSize(r) != b.lineSize(r) || std::memcmp(a.row(r), b.row(r), rowBytes) != 0)
            return false;
    return true;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Answers are whole fixed forms; the cursor report's figures are on the grid.
bool onlyFixedAnswers(const QByteArray &answers, int rows, int columns)
{
    static const char *const fixed[] = {
        "\x1b[?1;2c", "\x1b[>0;10;0c",           "\x1b[0n",
        "\x1b/Z",     "\x1b[2;1;1;120;120;1;0x", "\x1b[3;1;1;120;120;1;0x",
    };
    qsizetype at = 0;
    while (at < answers.size()) {
        const QByteArray rest = answers.mid(at);
        qsizetype length = 0;
        for (const char *f : fixed)
            if (rest.startsWith(f))
                length = qsizetype(std::strlen(f));
        if (length == 0) {
            const qsizetype end = rest.indexOf('R');
            const QList<QByteArray> figures = rest.mid(2, end - 2).split(';');
            bool rowOk = false, columnOk = false;
            if (!rest.startsWith("\x1b[") || end < 0 || figures.size() != 2)
                return false;
            const int row = figures[0].toInt(&rowOk);
            const int column = figures[1].toInt(&columnOk);
            if (!rowOk || !columnOk || row < 1 || row > rows || column < 1 || column > columns)
                return false;
            length = end + 1;
        }
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int columns = 1 + data[0] % 132;
    const int rows = 1 + data[1] % 60;
    const uint8_t flags = data[2];
    const auto emulation = TTermEmulation(flags % 3);
    const qsizetype block = 1 + (flags >> 4) * 37;
    data += 3;
    size -= 3;

    TerminalScreen chunked(columns, rows);
    TerminalParser chunkedParser(chunked);
    TerminalScreen whole(columns, rows);
    TerminalParser wholeParser(whole);
    for (TerminalParser *p : {&chunkedParser, &wholeParser}) {
        p->setEmulation(emulation);
        p->setForce7Bit(flags & 8);
    }
    chunked.setWrapLines(flags & 4);
    whole.setWrapLines(flags & 4);

    const char *bytes = reinterpret_cast<const char *>(data);
    QByteArray answers;
    for (qsizetype at = 0; at < qsizetype(size); at += block) {
        const qsizetype n = std::min<qsizetype>(block, qsizetype(size) - at);
        chunkedParser.feed(bytes + at, n);
        const QByteArray a = chunkedParser.takeReplies();
        check(a.size() <= TerminalParser::MaxReplyBytes);
        check(onlyFixedAnswers(a, rows, TerminalScreen::WideColumns));
        check(chunked.columns() == columns || chunked.columns() == TerminalScreen::WideColumns);
        check(chunked.caretRow() >= 0 && chunked.caretRow() < rows);
        check(chunked.caretColumn() >= 0 &&
              chunked.caretColumn() < chunked.lineColumns(chunked.caretRow()));
        check(chunked.scrollTop() <= chunked.scrollBottom() && chunked.scrollBottom() < rows);
        // In origin mode the caret never leaves the region, so reports stay in it.
        check(!chunked.originMode() || (chunked.caretRow() >= chunked.scrollTop() &&
                                        chunked.caretRow() <= chunked.scrollBottom()));
        answers += a;
    }
    wholeParser.feed(bytes, qsizetype(size));
    check(sameScreen(chunked, whole));
    // The cap on answers is per block, so only short streams compare answers.
    if (size < 256)
        check(answers == wholeParser.takeReplies());
    return 0;
}
