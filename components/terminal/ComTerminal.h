#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"
#include "components/terminal/TerminalTypes.h"

class QPainter;
class TComPort;
class TComTrmSetForm;

// A character terminal bound to a serial port: shows what the port receives,
// sends what the operator types. The grid is the screen model; this widget
// only paints it, with scroll bars over the grid that do not follow the caret.
class TComTerminal : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TComTerminal(QWidget *parent = nullptr);
    ~TComTerminal() override;

    TComPort *ComPort() const;
    void setComPort(TComPort *port);

    bool LocalEcho() const { return m_localEcho; }
    void setLocalEcho(bool v) { m_localEcho = v; }
    bool SendLF() const { return m_sendLF; }
    void setSendLF(bool v) { m_sendLF = v; }
    bool AppendLF() const { return m_appendLF; }
    void setAppendLF(bool v) { m_appendLF = v; }
    bool WrapLines() const { return m_screen.wrapLines(); }
    void setWrapLines(bool v);
    bool Force7Bit() const { return m_parser.force7Bit(); }
    void setForce7Bit(bool v) { m_parser.setForce7Bit(v); }
    TTermCaret Caret() const { return m_caret; }
    void setCaret(TTermCaret v);
    TTermEmulation Emulation() const { return m_parser.emulation(); }
    void setEmulation(TTermEmulation v);
    // 1..TerminalScreen::MaxColumns; a change empties the screen. The peer's
    // 132-column mode leaves the setting alone.
    int Columns() const { return m_screen.configuredColumns(); }
    void setColumns(int v);
    // 1..TerminalScreen::MaxRows; a change empties the screen.
    int Rows() const { return m_screen.rows(); }
    void setRows(int v);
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

    // While false, typed characters are dropped and requests from the peer go
    // unanswered (a transfer owns the line).
    void setTypingAllowed(bool allowed) { m_typingAllowed = allowed; }

    // Empties every cell, puts the caret top left, repaints.
    void ClearDisplay();
    // The modal setup form; "OK" applies all its choices.
    void ShowTerminalSetup();
    // Runs the setup form in place of its exec() and returns its result; for
    // tests that drive the form. An empty runner restores exec().
    using SetupRunner = std::function<int(TComTrmSetForm &form)>;
    void setSetupRunner(SetupRunner runner) { m_setupRunner = std::move(runner); }

    // A block of received bytes, as the bound port delivers it.
    void receiveBlock(const QByteArray &data);

    const TerminalScreen &screen() const { return m_screen; }
    const TerminalParser &parser() const { return m_parser; }
    // Repaints issued so far.
    int frameCount() const { return m_frames; }
    // A repaint went out less than an interval ago: changes wait for its end.
    bool coalescing() const { return m_repaintTimer.isActive(); }
    QSize cellSize() const { return {m_cellWidth, m_cellHeight}; }

    // The default face: a fixed-pitch font 12 pixels high.
    static QFont defaultFont();

signals:
    // Raised once per received block, after the line-feed insertion and before
    // the block is shown; the block is shown as the handler leaves it.
    void StrRecieved(QByteArray &str);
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
    void setGridSize(int columns, int rows);
    void updateMetrics();
    void updateScrollBars();
    void scheduleRepaint();
    void repaintNow();
    // Bytes onto the grid; returns what the peer asked to be answered.
    QByteArray putOnGrid(const QByteArray &bytes);
    bool canType() const;
    void typeBytes(const QByteArray &bytes);
    void sendTyped(char byte);
    void cursorKey(TerminalParser::CursorKey key);
    void followGridWidth();
    QColor colorOf(uint32_t color, bool foreground) const;
    void drawGlyph(QPainter &p, const QRect &box, const TermCell &cell, const QColor &color);
    struct CellColors {
        QColor fg, bg;
    };
    // The colours a cell is drawn in: bold brightens, reverse swaps,
    // concealed text takes its cell's colour.
    CellColors cellColors(const TermCell &cell) const;
    void enterRow(QPainter &p, int r, const QRect &area, int x0, int y0) const;
    bool paintRow(QPainter &p, int r, int first, int last, const QColor &screenBg);
    void toggleBlink();

    TerminalScreen m_screen;
    TerminalParser m_parser{m_screen};
    QPointer<TComPort> m_port;
    QMetaObject::Connection m_rxConnection;

    bool m_localEcho = true;
    bool m_sendLF = true;
    bool m_appendLF = true;
    TTermCaret m_caret = TTermCaret::tcBlock;
    TArrowKeys m_arrowKeys = TArrowKeys::akTerminal;
    QColor m_fontColor = Qt::white;
    QColor m_color = Qt::black;
    bool m_typingAllowed = true;

    QByteArray m_lineFeedBuffer; // memory for the next block with line feeds added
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
    int m_scrolledColumns = 0; // the grid width the scroll bars were set for
    // Whether the face has the control pictures of the graphics set.
    bool m_hasControlPictures = true;
    QString m_runText; // memory for the runs of a paint
};
