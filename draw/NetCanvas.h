// SPDX-License-Identifier: MIT
#pragma once

#include "draw/CanvasControl.h"
#include "platform/time/Scheduler.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vorel {

// What screens may ask of any networked canvas.
class INetCanvas {
public:
    virtual ~INetCanvas() = default;
    virtual void undo() = 0;
    virtual void fullUndo() = 0;
    virtual void disconnect() = 0;
    virtual void sendChat(const QString& message) = 0;
};

// The navigable canvas with what a room client needs from its drawing surface: callbacks through
// which the screen learns about the room, hooks through which the client raises them, and a room
// countdown that ticks locally between the server's time updates, reporting each whole second once.
class NetCanvas : public CanvasControl, public INetCanvas {
public:
    NetCanvas();
    ~NetCanvas() override;

    std::function<void(int count)> onUserCountUpdated;
    std::function<void()> onLoginSuccess;
    std::function<void()> onLoginFailed;
    std::function<void()> onConnectClosed;
    std::function<void(const QString& name, const QString& message, quint32 color)> onChatReceive;
    std::function<void(const QString& message)> onSystemMessage;
    // The countdown reached a new whole second (seconds remaining, never below 0).
    std::function<void(int seconds)> onTimerCountUpdated;

    // Overridden by the room client; do nothing here.
    void undo() override;
    void fullUndo() override;
    void sendChat(const QString& message) override;
    // Stops the countdown.
    void disconnect() override;

protected:
    void _setUserCount(int count);
    void _onLoginSuccess();
    void _onLoginFailed();
    void _onConnectClosed();
    void _onChatReceive(const QString& name, const QString& message, quint32 color);
    void _onSystemMessage(const QString& message);
    // Restarts the countdown at count whole seconds remaining.
    void _setTimerCount(int count);
    // Milliseconds remaining now; negative after expiry.
    std::int64_t _getNextTimeOver() const;

    // The room's clear time in minutes, sent when joining.
    int _maxTime = 190;
    std::int64_t _lastUpdatedTime = 0;
    std::int64_t _lastUpdateValue = 0;
    platform::TimerId _timeoutID = 0;
    int _lastDispatchedTime = 0;

private:
    void _tick();
};

} // namespace vorel
