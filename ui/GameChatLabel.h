// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Tween.h"
#include "ui/Label.h"

namespace vorel {

// One line of the chat view: a rich-text label sized around its text from the left, with an
// optional dark backing, a menu entry that copies the line, and links that open in the system
// browser.
class GameChatLabel : public Interface {
public:
    static constexpr unsigned FADE_FRAMES = 20;

    explicit GameChatLabel(quint32 defaultColor = 0xFFFFFF);

    bool labelBackground = false;
    std::function<void()> onFadeOutComplete;

    const std::shared_ptr<Label>& label() const { return _label; }

    // Shows the markup and redraws the backing.
    void setHTMLText(const QString& html);
    // Fades the line out over FADE_FRAMES frames, then onFadeOutComplete.
    void doFadeOut();

    void update() override;
    void dispose() override;

private:
    void _copyToClipboard() const;

    const std::shared_ptr<Label> _label;
    Tween _fadeTween;
    platform::Listener _linkListener;
};

} // namespace vorel
