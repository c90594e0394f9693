#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Two arrow halves; holding a half repeats its click, first after 400 ms,
// then every 100 ms while the pointer stays on it. A failing handler stops it,
// and so does a modal box coming up: the box takes the mouse, so the release
// would never reach the button.
class TSpinButton : public QWidget {
    Q_OBJECT

public:
    explicit TSpinButton(QWidget *parent = nullptr);

    // Run through the error guard; the repeat stops when one fails.
    std::function<void()> OnUpClick;
    std::function<void()> OnDownClick;

    QSize sizeHint() const override { return {17, 25}; }
    // True while a held half will click again.
    bool isRepeating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Half { None, Up, Down };
    Half halfAt(const QPoint &pos) const;
    // One click of the held half; the next follows after nextDelay ms if it is still held.
    void click(int nextDelay);
    void repeat();
    void letGo();

    QTimer m_timer;
    QPointer<QWidget> m_window;
    Half m_pressed = Half::None;
    bool m_inside = false;
    bool m_clicking = false;
};
