#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

// Two arrow halves; holding a half repeats its click, first after 400 ms,
// then every 100 ms while the pointer stays on it. A failing handler stops it.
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

private:
    enum class Half { None, Up, Down };
    Half halfAt(const QPoint &pos) const;
    void fire();
    void repeat();

    QTimer m_timer;
    Half m_pressed = Half::None;
    bool m_inside = false;
};
