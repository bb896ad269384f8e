// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Listener.h"

#include <QImage>
#include <QWidget>

class QTouchEvent;

#include <functional>
#include <memory>

namespace vorel::platform {

class Stage;

// The window that shows one Stage and feeds it the window's input: mouse buttons, touch points
// with their ids, the wheel, keys (Alt+Left, the Back key and the mouse's back button are the device's Back
// key), input-method text, size changes, activation and the pointer image. It paints only after the stage
// reports a change, so an idle screen costs nothing.
class StageWidget final : public QWidget {
public:
    explicit StageWidget(std::shared_ptr<Stage> stage, QWidget* parent = nullptr);
    ~StageWidget() override;

    const std::shared_ptr<Stage>& stage() const { return _stage; }
    // How often the stage was painted; an idle screen keeps it still.
    int paintCount() const { return _paintCount; }

    // Back that no handler consumed: on the device it leaves the application.
    std::function<void()> onBackNotConsumed;
    // Anything an event handler throws ends up here instead of ending the application; the
    // default writes it to the debug output.
    std::function<void(const QString&)> onError;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void guarded(const std::function<void()>& handler);
    void touch(QTouchEvent* event);
    void showContextMenu(const QPointF& point, const QPoint& globalPoint);
    void setActive(bool active);
    void updateCursor();
    void focusedNodeChanged();

    std::shared_ptr<Stage> _stage;
    QImage _frame;
    int _paintCount = 0;
    bool _active = false;
    QString _shownCursor;
    Listener _focusInListener;
    Listener _focusOutListener;
};

} // namespace vorel::platform
