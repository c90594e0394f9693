#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <functional>

#include "components/terminal/TerminalSession.h"

class QPainter;
class TComTrmSetForm;

// The window of a terminal session: paints the session's screen, with scroll
// bars over the grid that do not follow the caret, and hands it what the
// operator types. Its binding gives the session a port.
class TComTerminal : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TComTerminal(QWidget *parent = nullptr);
    ~TComTerminal() override;

    TerminalSession &session() { return m_session; }
    const TerminalSession &session() const { return m_session; }

    bool LocalEcho() const { return m_session.LocalEcho(); }
    void setLocalEcho(bool v) { m_session.setLocalEcho(v); }
    bool SendLF() const { return m_session.SendLF(); }
    void setSendLF(bool v) { m_session.setSendLF(v); }
    bool AppendLF() const { return m_session.AppendLF(); }
    void setAppendLF(bool v) { m_session.setAppendLF(v); }
    bool WrapLines() const { return m_session.WrapLines(); }
    void setWrapLines(bool v) { m_session.setWrapLines(v); }
    bool Force7Bit() const { return m_session.Force7Bit(); }
    void setForce7Bit(bool v) { m_session.setForce7Bit(v); }
    TTermCaret Caret() const { return m_caret; }
    void setCaret(TTermCaret v);
    TTermEmulation Emulation() const { return m_session.Emulation(); }
    void setEmulation(TTermEmulation v) { m_session.setEmulation(v); }
    // 1..TerminalScreen::MaxColumns; a change empties the screen. The peer's
    // 132-column mode leaves the setting alone.
    int Columns() const { return screen().configuredColumns(); }
    void setColumns(int v) { m_session.setGridSize(v, screen().rows()); }
    // 1..TerminalScreen::MaxRows; a change empties the screen.
    int Rows() const { return screen().rows(); }
    void setRows(int v) { m_session.setGridSize(screen().columns(), v); }
    TArrowKeys ArrowKeys() const { return m_arrowKeys; }
    void setArrowKeys(TArrowKeys v) { m_arrowKeys = v; }
    QFont Font() const { return font(); }
    void setFont(const QFont &f);
    // The text colour (white) and the background (black).
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &c);
    QColor Color() const { return m_color; }
    void setColor(const QColor &c);

    // The settings the setup form shows, read and applied together.
    TermSettings settings() const;
    void applySettings(const TermSettings &s);

    // Empties every cell, puts the caret top left, repaints.
    void ClearDisplay();
    // The modal setup form; "OK" applies all its choices.
    void ShowTerminalSetup();
    // Runs the setup form in place of its exec() and returns its result; for
    // tests that drive the form. An empty runner restores exec().
    using SetupRunner = std::function<int(TComTrmSetForm &form)>;
    void setSetupRunner(SetupRunner runner) { m_setupRunner = std::move(runner); }

    const TerminalScreen &screen() const { return m_session.screen(); }
    // Repaints issued so far.
    int frameCount() const { return m_frames; }
    // A repaint went out less than an interval ago: changes wait for its end.
    bool coalescing() const { return m_repaintTimer.isActive(); }
    QSize cellSize() const { return {m_cellWidth, m_cellHeight}; }

    // The default face: a fixed-pitch font 12 pixels high.
    static QFont defaultFont();

signals:
    // The pane has painted (the grid's pixels are up to date where it painted).
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateMetrics();
    void updateScrollBars();
    void scheduleRepaint();
    void repaintNow();
    void screenChanged();
    void cursorKey(TerminalParser::CursorKey key);
    QColor colorOf(uint32_t color, bool foreground) const;
    void drawGlyph(QPainter &p, const QRect &box, const TermCell &cell, const QColor &color);
    void toggleBlink();

    TerminalSession m_session;

    TTermCaret m_caret = TTermCaret::tcBlock;
    TArrowKeys m_arrowKeys = TArrowKeys::akTerminal;
    QColor m_fontColor = Qt::white;
    QColor m_color = Qt::black;
    QTimer m_repaintTimer;
    bool m_repaintWaiting = false; // a change waits for the interval's end
    int m_frames = 0;
    // Blinking text is hidden for one period in two while any is on view.
    QTimer m_blinkTimer;
    bool m_blinkHidden = false;
    SetupRunner m_setupRunner;

    // Faces as drawn: letter spacing makes every advance exactly one cell.
    QFont m_drawFont;
    QFont m_boldFont;
    int m_cellWidth = 8;
    int m_cellHeight = 12;
    int m_ascent = 10;
    QSize m_scrolledGrid; // the grid size the scroll bars were set for
    // Whether the face has the control pictures of the graphics set.
    bool m_hasControlPictures = true;
};
