// An up-down spinner: two arrow buttons that step a value between a minimum and a
// maximum, without wrapping. It is not linked to any edit; its owner shows the value.
#pragma once

#include <QIcon>
#include <QWidget>

class QColor;
class QPixmap;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    int Position() const { return position_; }
    // Sets the value (clamped to the range) without a click event.
    void SetPosition(int position);

    // What the arrows do: one step, then Click, unless the value stands at the limit.
    void StepUp();
    void StepDown();

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

    // As wide as the arrows of a Windows spinner; as tall as the row gives it.
    QSize sizeHint() const override { return {17, 17}; }

signals:
    // The value has changed by one step through the arrows.
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int delta);

    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

// The icon of the button that puts the spinner back to its start value: the theme's
// "view-refresh", or else a circular arrow drawn in ink.
QIcon ResetIcon(const QColor& ink);
// That circular arrow, side pixels square on a transparent ground.
QPixmap DrawnResetArrow(int side, const QColor& ink);
