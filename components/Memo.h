/*
 * A text edit widget whose callers exchange code-page bytes and hear of edits through Change,
 * unless m_silent is set.
 */
#pragma once
// Placeholder memo until the byte-exact editor lands.
#include <QByteArray>
#include <QPlainTextEdit>

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);
    QByteArray Text() const;
    void setText(const QByteArray &text);
    void Clear();
    void appendLine(const QByteArray &line);
    // Converts the whole text on each call; a break counts as two, so "a\nb" gives 4.
    int length() const { return int(Text().size()); }
    void SelectAll() { selectAll(); }
    void CopyToClipboard() { copy(); }
    void PasteFromClipboard() { paste(); }
    static bool clipboardHasText();
    void LoadFromFile(const QString &path);
    void SaveToFile(const QString &path);
signals:
    void Change();

private:
    bool m_silent = false;
};
