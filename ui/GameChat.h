// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Tween.h"
#include "platform/time/Scheduler.h"
#include "ui/GameChatLabel.h"
#include "ui/TextInput.h"

#include <QRegularExpression>
#include <QStringList>

#include <deque>

namespace vorel {

// The transparent chat overlay of a room: the latest lines stack up from the bottom edge and fade
// away after a quiet spell. Before a line is shown its text is escaped, web addresses become links
// through the redirect page, and words of the filter are masked. An optional one-line input of
// its own sits below the lines.
class GameChat : public Interface {
public:
    static constexpr int LABEL_HEIGHT = 20;
    static constexpr int CHAT_INPUT_HEIGHT = 22;
    static inline const QString HTTP_ANCHOR_REPLACE_POINT = QStringLiteral("$&");
    // Longer messages and names are cut and end in an ellipsis: other people's lines never make a
    // label lay out or paint more text than a screen can show.
    static constexpr int MAX_MESSAGE_LENGTH = 500;
    static constexpr int MAX_NAME_LENGTH = 64;

    // Deployment settings, set once at start from the configuration. The host of the redirect
    // page that chat links lead through (read when each chat view is created).
    static inline QString linkRedirectHost = QStringLiteral("127.0.0.1:8080");
    // The filter of every chat view: the built-in words plus the configured entries (patterns of
    // their own, such as other sites' host names with escaped dots). Entries that are not valid
    // patterns are left out and logged.
    static void setFilterEntries(const QStringList& configuredEntries);
    // The process-wide filter pattern (case-insensitive, every match masked).
    static const QRegularExpression& ngRegExp();
    static void setNgRegExp(const QRegularExpression& pattern);
    static const QStringList& builtInFilterEntries();

    // clearDelay: ms without a new line after which every live line fades out.
    explicit GameChat(quint32 clearDelay = 20000);
    ~GameChat() override;

    const quint32 clearDelay;
    bool enableHttpAnchor = true;
    // The link target; HTTP_ANCHOR_REPLACE_POINT stands for the address.
    QString httpAnchorReplaceRule;
    // The number of live lines.
    quint32 limitedChatLine = 6;
    bool labelBackground = true;
    // The default colour of user lines (the message part).
    quint32 labelUesrColor = 0x0000CC;

    // From the built-in input: the typed text without its leading blanks.
    std::function<void(const QString& text)> onChatSending;

    // A user line: the name in the sender's colour, the message in labelUesrColor. delay has no
    // effect.
    void appendMessage(const QString& name, const QString& message, quint32 color, int delay = -1);
    // A line wholly in color, unfiltered. delay has no effect.
    void appendSystemMessage(const QString& message, quint32 color = 0xFFFFFF, int delay = -1);
    // The markup of those lines.
    QString userLineHtml(const QString& name, const QString& message, quint32 color) const;
    QString systemLineHtml(const QString& message, quint32 color) const;

    // Vertical offset of the whole stack; setting it lays the chat out again.
    double chatLogPositionY() const { return _chatLogPositionY; }
    void setChatLogPositionY(double value);

    const std::shared_ptr<TextInput>& chatInput() const { return _chatInput; }
    void openChatInput();
    void closeChatInput();
    void toggleOpenChatInput();

    // The live lines, newest first.
    const std::deque<std::shared_ptr<GameChatLabel>>& liveLines() const { return _liveLines; }
    const std::shared_ptr<platform::Sprite>& lineHolder() const { return _holder; }

    void update() override;
    void dispose() override;

private:
    static QString _escape(const QString& text, int maxLength);
    QString _linked(const QString& escaped) const;
    static QString _filtered(const QString& text);
    void _placeLine(const std::shared_ptr<GameChatLabel>& line, unsigned scrollFrames);
    void _fadeOut(const std::shared_ptr<GameChatLabel>& line);
    void _restartQuietTimer();
    void _onQuiet();
    double _holderY() const;
    void _sendInput();

    const std::shared_ptr<platform::Sprite> _holder;
    const std::shared_ptr<TextInput> _chatInput;
    qint32 _lineCount = 0;
    std::deque<std::shared_ptr<GameChatLabel>> _liveLines;
    Tween _scrollTween;
    platform::TimerId _quietTimer = 0;
    double _chatLogPositionY = 0;
};

} // namespace vorel
