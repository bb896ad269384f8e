// SPDX-License-Identifier: MIT
#pragma once

#include "ui/MobileLabel.h"
#include "ui/MobileOverlay.h"
#include "ui/MobileTextInput.h"
#include "ui/TileButton.h"

#include <optional>

namespace vorel {

// The overlay that asks for one line of text: the question in large type, a large input and two
// large tiles to decide or cancel. Deciding reports the text and leaves the overlay up for the
// caller to remove; cancelling reports and removes it.
class MobileTextInputDialog : public MobileOverlay {
public:
    static constexpr quint32 DECIDE_COLOR = 0x33CC00;
    static constexpr quint32 CANCEL_COLOR = 0xFF3300;

    static std::shared_ptr<MobileTextInputDialog>
    create(const std::shared_ptr<platform::Stage>& stage, const std::optional<QString>& ask = std::nullopt,
           const QString& decidedLabel = QStringLiteral("OK"),
           const QString& cancelLabel = QStringLiteral("Cancel"));

    std::function<void(const QString& text)> onEnter;
    std::function<void()> onCancel;

    const std::shared_ptr<MobileLabel>& label() const { return _label; }
    const std::shared_ptr<MobileTextInput>& input() const { return _input; }
    const std::shared_ptr<TileButton>& decideButton() const { return _decide; }
    const std::shared_ptr<TileButton>& cancelButton() const { return _cancel; }

protected:
    MobileTextInputDialog(const std::shared_ptr<platform::Stage>& stage, std::optional<QString> ask,
                          QString decidedLabel, QString cancelLabel);
    void _initInterface() override;

private:
    void _onEnter();
    void _onCancel();

    std::optional<QString> _ask;
    QString _decidedLabel;
    QString _cancelLabel;
    std::shared_ptr<MobileLabel> _label;
    std::shared_ptr<MobileTextInput> _input;
    std::shared_ptr<TileButton> _decide;
    std::shared_ptr<TileButton> _cancel;
};

} // namespace vorel
