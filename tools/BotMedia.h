// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vorel {
class MulticastJVorel2;
}

namespace vorel::tool {

// The bot's sound and video in the room's peer group: what it publishes (a test tone as its
// microphone, a test pattern as its camera) and a line for each thing it receives from the
// other members.
class BotMedia {
public:
    enum class Kind { Tone, Pattern, Both };

    // "tone", "pattern" or "both"; none for anything else.
    static std::optional<Kind> parse(const QString& text);

    // Publishes once the room's group is joined; reports through report. The client must outlive
    // this object.
    BotMedia(MulticastJVorel2& client, std::optional<Kind> publish,
             std::function<void(const QString&)> report);
    ~BotMedia();
    BotMedia(const BotMedia&) = delete;
    BotMedia& operator=(const BotMedia&) = delete;

private:
    void _publish();
    void _reportFrames();

    MulticastJVorel2& _client;
    std::optional<Kind> _publishKind;
    std::function<void(const QString&)> _report;
    // The frame count last reported per member.
    QHash<QString, int> _framesReported;
    platform::TimerId _framesTimer = 0;
};

} // namespace vorel::tool
