// The memo widget: the rows it keeps up to date across edits by keys and the clipboard
// are the rows a fresh layout of its text gives, and its caret stays out of line breaks.
// Its document alone is driven far faster by fuzz_memotext.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "components/memo/MemoText.h"
#include "components/memoview/Memo.h"

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_memowidget: %s\n", what);
        std::abort();
    }
}

QApplication *application()
{
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_memowidget";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

void checkRows(const TMemo &memo, const char *what)
{
    const QByteArray text = memo.Text();
    const std::vector<qint32> &rows = memo.rowStarts();
    check(!rows.empty() && rows.front() == 0, what);
    for (size_t i = 1; i < rows.size(); ++i)
        check(rows[i] > rows[i - 1] && rows[i] <= text.size(), what);
    // Every line starts a row.
    size_t r = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (!MemoText::breakStartsAt(text, i))
            continue;
        while (r < rows.size() && rows[r] < i + 2)
            ++r;
        check(r < rows.size() && rows[r] == i + 2, what);
    }
    const qsizetype caret = memo.cursorPosition();
    check(caret >= 0 && caret <= text.size(), "caret in the text");
    check(!(caret > 0 && caret < text.size() && text[caret - 1] == '\r' && text[caret] == '\n'),
          "caret inside a line break");
}

void key(TMemo &memo, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&memo, &press);
}

void checkMemo(const QByteArray &bytes)
{
    application();
    TMemo memo;
    memo.resize(537, 273);
    memo.setText(bytes);
    check(memo.Text() == bytes, "memo holds the bytes");
    checkRows(memo, "rows after setText");

    // Copy all, empty, paste: the same bytes.
    QGuiApplication::clipboard()->setText(QStringLiteral("-"));
    memo.SelectAll();
    memo.CopyToClipboard();
    memo.Clear();
    memo.PasteFromClipboard();
    check(memo.Text() == (bytes.isEmpty() ? QByteArray("-") : bytes), "clipboard round trip");
    memo.setText(bytes);

    QByteArray expected = bytes;
    MemoText::appendLine(expected, bytes.left(7));
    memo.appendLine(bytes.left(7));
    check(memo.Text() == expected, "appendLine");
    checkRows(memo, "rows after appendLine");

    // A few edits, each driven by the input; rows kept up to date must equal a fresh layout.
    for (qsizetype i = 0; i + 2 < bytes.size() && i < 24; i += 3) {
        const qsizetype n = memo.length() + 1;
        const qsizetype a = (uint8_t(bytes[i + 1]) * 257) % n;
        const qsizetype b = (uint8_t(bytes[i + 2]) * 263) % n;
        memo.setSelection(a, b);
        switch (uint8_t(bytes[i]) % 7) {
        case 0:
            QGuiApplication::clipboard()->setText(MemoText::toShown(bytes.mid(i, 5)));
            memo.PasteFromClipboard();
            break;
        case 1:
            key(memo, Qt::Key_Backspace);
            break;
        case 2:
            key(memo, Qt::Key_Delete);
            break;
        case 3:
            key(memo, Qt::Key_Return);
            break;
        case 4:
            memo.undo();
            break;
        case 5:
            memo.redo();
            break;
        default:
            memo.CutToClipboard();
            break;
        }
        checkRows(memo, "rows after an edit");
        TMemo fresh;
        fresh.resize(537, 273);
        fresh.setText(memo.Text());
        check(fresh.rowStarts() == memo.rowStarts(), "edited rows equal a fresh layout");
    }
}

} // namespace

// The memo needs a font; the font library keeps some allocations for the process's life.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size <= 4096)
        checkMemo(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
