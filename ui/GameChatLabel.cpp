// SPDX-License-Identifier: MIT
#include "ui/GameChatLabel.h"

#include "locale/Localize.h"
#include "platform/display/ContextMenu.h"
#include "platform/display/TextEvent.h"
#include "platform/host/HostServices.h"

namespace vorel {

namespace {

// Only web addresses leave the application; anything else a line's markup could name is ignored.
bool isWebAddress(const QString& href) {
    return href.startsWith(QLatin1String("http://")) || href.startsWith(QLatin1String("https://"));
}

} // namespace

// Builds the line and hooks up its three callbacks. The fade tween starts without a target because
// shared_from_this cannot be used until a shared_ptr owns the object, which is never the case
// inside a constructor.
GameChatLabel::GameChatLabel(quint32 defaultColor) : _label(std::make_shared<Label>()), _fadeTween(nullptr) {
    addChild(_label);
    const std::shared_ptr<platform::TextField>& field = _label->textField;
    field->setAutoSize(platform::TextFieldAutoSize::LEFT);
    field->setMouseEnabled(true);
    // Keeps the low 24 bits only, so 0xFF0000CC and 0x0000CC give the same colour.
    field->setTextColor(defaultColor & 0xFFFFFF);
    auto menu = std::make_shared<platform::ContextMenu>();
    menu->hideBuiltInItems();
    menu->addItem(Localize::trans(QStringLiteral("この文章をコピー")), false, true, true,
                  [this] { _copyToClipboard(); });
    field->setContextMenu(menu);
    _linkListener = field->on(platform::TextEvent::LINK, [](platform::TextEvent& event) {
        if (isWebAddress(event.text))
            platform::HostServices::current().openInSystemBrowser(event.text);
    });
    // onFadeOutComplete is looked up when the fade ends, so an owner may assign or replace it even
    // after doFadeOut.
    _fadeTween.onTweenComplete = [this] {
        if (onFadeOutComplete)
            onFadeOutComplete();
    };
}

void GameChatLabel::setHTMLText(const QString& html) {
    _label->textField->setHtmlText(html);
    update();
}

void GameChatLabel::doFadeOut() {
    _fadeTween.setTarget(shared_from_this());
    _fadeTween.start(FADE_FRAMES, {{QStringLiteral("alpha"), 0.0}},
                     Tween::Params{{QStringLiteral("alpha"), 1.0}});
}

void GameChatLabel::update() {
    Interface::update();
    platform::Graphics& g = graphics();
    // Cleared before the flag is tested, so that switching labelBackground off removes a backing
    // drawn earlier.
    g.clear();
    if (!labelBackground)
        return;
    const platform::TextField& field = *_label->textField;
    g.beginFill(0x000000, 0.5);
    // Follows the measured text plus 4 units each way: text of 100 by 16 gets a backing of 104 by
    // 20.
    g.drawRect(0, 0, field.textWidth() + 4, field.textHeight() + 4);
    g.endFill();
}

void GameChatLabel::_copyToClipboard() const {
    platform::HostServices::current().setClipboardText(_label->textField->text());
}

void GameChatLabel::dispose() {
    // The tween, link and menu callbacks hold a bare this, so all of them are cut before the base
    // is disposed.
    _fadeTween.stop();
    _fadeTween.onTweenComplete = nullptr;
    _linkListener.reset();
    _label->textField->setContextMenu(nullptr);
    Interface::dispose();
}

} // namespace vorel
