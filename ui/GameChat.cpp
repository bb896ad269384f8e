// SPDX-License-Identifier: MIT
#include "ui/GameChat.h"

#include "platform/codec/NumberText.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "ui/Log.h"

namespace vorel {

namespace {

// Turns chat and system messages into HTML lines and stacks them in a holder that scrolls upwards.
// Text is escaped and its addresses linked, and user messages also pass the word filter, before a
// label shows them. New lines join _liveLines, which is trimmed to limitedChatLine and emptied
// once clearDelay passes without another line; lines leaving it fade out and are then removed. The
// filter pattern is shared by all chats, while the timer, the scroll and the input field belong to
// each one.
const QString SEPARATOR = QStringLiteral("\uFF1E");
const QString ELLIPSIS = QStringLiteral("\u2026");
// User lines move into place within one frame, system lines glide over eight.
constexpr unsigned USER_LINE_SCROLL_FRAMES = 1;
constexpr unsigned SYSTEM_LINE_SCROLL_FRAMES = 8;

// An address runs from "http" up to the first character outside printable ASCII.
const QRegularExpression& addressPattern() {
    static const QRegularExpression pattern(QStringLiteral("http[s]?://[!-~']+"));
    return pattern;
}

// Entries are expressions, not literal words, and match inside longer words in either case: "kill"
// also hits "SKILL".
QRegularExpression filterPattern(const QStringList& entries) {
    return QRegularExpression(entries.join(u'|'), QRegularExpression::CaseInsensitiveOption);
}

QRegularExpression& currentFilter() {
    // Starts with the built-in entries and stays in use until setFilterEntries or setNgRegExp
    // replaces it.
    static QRegularExpression pattern = filterPattern(GameChat::builtInFilterEntries());
    return pattern;
}

// The first and last character kept, the ones between starred; two characters or fewer: "**".
QString masked(const QString& match) {
    // Counted in code points, so a character stored as a surrogate pair is kept or starred as a
    // whole. "kill" becomes "k**l".
    const QList<uint> codePoints = match.toUcs4();
    if (codePoints.size() <= 2)
        return QStringLiteral("**");
    QString result = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoints.front()), 1);
    result += QString(codePoints.size() - 2, u'*');
    result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoints.back()), 1);
    return result;
}

// Only opens the tag; the caller has to close it.
QString fontColor(quint32 color) {
    return QStringLiteral("<font color='#") + platform::hexWithoutLeadingZeros(color) + QStringLiteral("'>");
}

} // namespace

const QStringList& GameChat::builtInFilterEntries() {
    static const QStringList entries = {
        QStringLiteral("sex"),          QStringLiteral("penis"),    QStringLiteral("shit"),
        QStringLiteral("bitch"),        QStringLiteral("ass"),      QStringLiteral("fag"),
        QStringLiteral("fuck"),         QStringLiteral("kill"),     QStringLiteral("die"),
        QStringLiteral("gay"),          QStringLiteral("死ね"),     QStringLiteral("[うちま]んこ"),
        QStringLiteral("[ウチマ]ンコ"), QStringLiteral("よしよし"), QStringLiteral("ﾖｼﾖｼ"),
        QStringLiteral("殺す"),         QStringLiteral("殺害"),     QStringLiteral("スレ見ろ"),
    };
    return entries;
}

void GameChat::setFilterEntries(const QStringList& configuredEntries) {
    // Each call starts again from the built-in entries, so those configured by an earlier call are
    // dropped.
    QStringList entries = builtInFilterEntries();
    for (const QString& entry : configuredEntries) {
        // Compiled alone first, since one malformed entry would make the whole joined pattern
        // invalid. An empty entry would match everywhere.
        const QRegularExpression alone(entry);
        if (entry.isEmpty() || !alone.isValid()) {
            Log::add(QStringLiteral("chat filter entry left out: ") + entry, 0xFF0000);
            continue;
        }
        // A group of its own, so an entry's alternatives never join its neighbours.
        entries << QStringLiteral("(?:") + entry + QStringLiteral(")");
    }
    currentFilter() = filterPattern(entries);
}

const QRegularExpression& GameChat::ngRegExp() {
    return currentFilter();
}

// Replaces the built-in entries too; an empty or invalid pattern turns the filter off.
void GameChat::setNgRegExp(const QRegularExpression& pattern) {
    currentFilter() = pattern;
}

GameChat::GameChat(quint32 clearDelay)
    : clearDelay(clearDelay),
      httpAnchorReplaceRule(QStringLiteral("http://") + linkRedirectHost +
                            QStringLiteral("/jump/index.php?") + HTTP_ANCHOR_REPLACE_POINT),
      _holder(std::make_shared<platform::Sprite>()), _chatInput(std::make_shared<TextInput>()),
      _scrollTween(nullptr) {
    _scrollTween.setTarget(_holder);
    addChild(_holder);
    addChild(_chatInput);
    _chatInput->setVisible(false);
    _chatInput->onEnter = [this] { _sendInput(); };
    _chatInput->onEscape = [this] { closeChatInput(); };
    _chatInput->onTextFocusOut = [this] { closeChatInput(); };
}

GameChat::~GameChat() {
    // The timer's callback holds a plain this and must not outlive the chat.
    if (_quietTimer)
        platform::Scheduler::current().cancel(_quietTimer);
}

// --- building lines

QString GameChat::_escape(const QString& text, int maxLength) {
    QString cut = text;
    // Cut before escaping, so the limit counts the characters of the message and no entity is
    // split. The ellipsis comes on top of maxLength, which must be at least 1.
    if (cut.size() > maxLength) {
        int end = maxLength;
        // Cutting between the halves of a surrogate pair would leave a broken character, so the
        // first half goes as well.
        if (cut.at(end - 1).isHighSurrogate())
            --end;
        cut = cut.left(end) + ELLIPSIS;
    }
    cut.replace(u'<', QStringLiteral("&lt;"));
    cut.replace(u'>', QStringLiteral("&gt;"));
    cut.replace(u'\'', QStringLiteral("&apos;"));
    return cut;
}

QString GameChat::_linked(const QString& escaped) const {
    // Spares ordinary messages the pattern search.
    if (!enableHttpAnchor ||
        !(escaped.contains(QLatin1String("http://")) || escaped.contains(QLatin1String("https://"))))
        return escaped;
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = addressPattern().globalMatch(escaped);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString address = match.captured();
        // The link leads to the rule with the address filled in, while the visible text is the
        // address itself.
        QString target = httpAnchorReplaceRule;
        target.replace(HTTP_ANCHOR_REPLACE_POINT, address);
        result += QStringView(escaped).mid(last, match.capturedStart() - last);
        result += QStringLiteral("<font color='#0000FF' size='-2'><u><a href='") + target +
                  QStringLiteral("' target='_blank'>") + address + QStringLiteral("</a></u></font>");
        last = match.capturedEnd();
    }
    result += QStringView(escaped).mid(last);
    return result;
}

QString GameChat::_filtered(const QString& text) {
    const QRegularExpression& pattern = currentFilter();
    if (!pattern.isValid() || pattern.pattern().isEmpty())
        return text;
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A pattern such as "a*" can match nothing at all; skipping that leaves last alone, and
        // the text is copied with the next piece.
        if (match.capturedLength() == 0)
            continue;
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += masked(match.captured());
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// The colour covers the name only, as its tag closes before the separator. The name is escaped but
// neither linked nor filtered.
QString GameChat::userLineHtml(const QString& name, const QString& message, quint32 color) const {
    const QString body = _filtered(_linked(_escape(message, MAX_MESSAGE_LENGTH)));
    return fontColor(color) + _escape(name, MAX_NAME_LENGTH) + QStringLiteral("</font>") + SEPARATOR + body;
}

QString GameChat::systemLineHtml(const QString& message, quint32 color) const {
    return fontColor(color) + _linked(_escape(message, MAX_MESSAGE_LENGTH)) + QStringLiteral("</font>");
}

void GameChat::appendMessage(const QString& name, const QString& message, quint32 color, int) {
    auto line = std::make_shared<GameChatLabel>(labelUesrColor);
    line->labelBackground = labelBackground;
    line->setHTMLText(userLineHtml(name, message, color));
    _placeLine(line, USER_LINE_SCROLL_FRAMES);
}

void GameChat::appendSystemMessage(const QString& message, quint32 color, int) {
    auto line = std::make_shared<GameChatLabel>(0xFFFFFF);
    line->labelBackground = labelBackground;
    line->setHTMLText(systemLineHtml(message, color));
    _placeLine(line, SYSTEM_LINE_SCROLL_FRAMES);
}

// --- stacking

double GameChat::_holderY() const {
    // Puts the bottom of the newest line at interfaceHeight plus _chatLogPositionY, or higher by
    // the input's height while that is open. The result goes negative once the stack outgrows the
    // interface, hence the arithmetic in double.
    double y = static_cast<double>(interfaceHeight) - static_cast<double>(_lineCount) * LABEL_HEIGHT +
               _chatLogPositionY;
    if (_chatInput->visible())
        y -= CHAT_INPUT_HEIGHT;
    return y;
}

// The holder moves up one line for every line ever added while the lines inside it move down,
// so only the holder moves when the stack scrolls.
void GameChat::_placeLine(const std::shared_ptr<GameChatLabel>& line, unsigned scrollFrames) {
    line->setY(static_cast<double>(_lineCount) * LABEL_HEIGHT);
    _holder->addChild(line);
    // Raised after the line has taken its place and before _holderY reads it. Removing old lines
    // does not lower it, so the remaining ones keep their positions.
    ++_lineCount;

    // A scroll still running is finished first, so the next starts from its proper resting place.
    if (_scrollTween.tweenProgressing())
        _scrollTween.forceComplete();
    _scrollTween.start(scrollFrames, {{QStringLiteral("y"), _holderY()}});

    _liveLines.push_front(line);
    // The newest line is at the front, so the surplus is taken from the back.
    while (_liveLines.size() > limitedChatLine) {
        const std::shared_ptr<GameChatLabel> oldest = _liveLines.back();
        _liveLines.pop_back();
        _fadeOut(oldest);
    }
    _restartQuietTimer();
}

void GameChat::_fadeOut(const std::shared_ptr<GameChatLabel>& line) {
    // The line itself stores this closure, so a shared pointer to it would form a cycle.
    line->onFadeOutComplete = [holder = std::weak_ptr<platform::Sprite>(_holder),
                               weakLine = std::weak_ptr<GameChatLabel>(line)] {
        const auto owner = holder.lock();
        const auto gone = weakLine.lock();
        if (!owner || !gone)
            return;
        owner->removeChild(gone);
        gone->dispose();
    };
    line->doFadeOut();
}

void GameChat::_restartQuietTimer() {
    platform::Scheduler& scheduler = platform::Scheduler::current();
    if (_quietTimer)
        scheduler.cancel(_quietTimer);
    _quietTimer = scheduler.setTimeout(clearDelay, [this] { _onQuiet(); });
}

void GameChat::_onQuiet() {
    _quietTimer = 0;
    // Taken out before the fading starts, so lines added meanwhile would go into a fresh list. A
    // moved-from deque has no guaranteed content, hence the clear.
    const std::deque<std::shared_ptr<GameChatLabel>> lines = std::move(_liveLines);
    _liveLines.clear();
    for (const auto& line : lines)
        _fadeOut(line);
}

void GameChat::setChatLogPositionY(double value) {
    _chatLogPositionY = value;
    update();
}

void GameChat::update() {
    // A scroll still on its way would carry the holder back to where the old layout wanted it.
    _scrollTween.stop();
    _holder->setY(_holderY());
    if (_chatInput->visible()) {
        _chatInput->setGrid(0, static_cast<double>(interfaceHeight) - CHAT_INPUT_HEIGHT, interfaceWidth,
                            CHAT_INPUT_HEIGHT);
        _chatInput->update();
    }
    Interface::update();
}

// --- the built-in input

void GameChat::openChatInput() {
    // Shown before update, which lays out only a visible input and makes room for it under the
    // lines.
    _chatInput->setVisible(true);
    update();
    if (const auto stage = _onStage.lock())
        stage->setFocus(_chatInput->textField);
}

void GameChat::closeChatInput() {
    // Also ends the repeat call that can come through onTextFocusOut when the focus is taken away
    // below.
    if (!_chatInput->visible())
        return;
    _chatInput->setVisible(false);
    update();
    // A hidden input must not keep taking the keys.
    const auto stage = _onStage.lock();
    if (stage && stage->focus() == _chatInput->textField)
        stage->setFocus(nullptr);
}

void GameChat::toggleOpenChatInput() {
    if (_chatInput->visible())
        closeChatInput();
    else
        openChatInput();
}

void GameChat::_sendInput() {
    QString text = _chatInput->text();
    qsizetype blanks = 0;
    // Drops leading spaces, both plain and ideographic. A text of blanks only still reaches
    // onChatSending, as an empty string.
    while (blanks < text.size() && (text.at(blanks) == u' ' || text.at(blanks) == u'\u3000'))
        ++blanks;
    text.remove(0, blanks);
    if (onChatSending)
        onChatSending(text);
    // The single space left in the field is stripped by the loop above on the next send.
    _chatInput->setText(QStringLiteral(" "));
}

void GameChat::dispose() {
    if (_quietTimer) {
        platform::Scheduler::current().cancel(_quietTimer);
        _quietTimer = 0;
    }
    _scrollTween.stop();
    _liveLines.clear();
    // These handlers hold a plain this, so they are cleared before the base class is disposed.
    _chatInput->onEnter = nullptr;
    _chatInput->onEscape = nullptr;
    _chatInput->onTextFocusOut = nullptr;
    Interface::dispose();
}

} // namespace vorel
