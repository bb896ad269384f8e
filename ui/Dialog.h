// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Tween.h"
#include "platform/display/Stage.h"
#include "ui/Interface.h"

#include <QVariant>

#include <optional>

namespace vorel {

class CheckBox;
class CrystalButton;
class Label;

// The compact modal dialog: a tinted backdrop over the whole stage and a centred panel with the
// dialog's controls, built by one of the factories. The backdrop fades in, then the panel;
// doBreak fades the dialog out, removes it and gives the keyboard focus back.
//
// Each factory adds the dialog as the stage's top child and returns it for the caller to set the
// callbacks, which receive the dialog. Escape, pressed while the focus is in the dialog, does
// what its cancelling button does (SUSPEND, NO, or the one button of callOK) and goes no further.
class Dialog : public Interface {
public:
    static constexpr unsigned FADE_IN_FRAMES = 6;
    static constexpr unsigned FADE_OUT_FRAMES = 10;
    // Space between the panel's controls and the edge of its card.
    static constexpr double PANEL_PADDING = 16;

    using Callback = std::function<void(Dialog& dialog)>;

    static std::shared_ptr<Dialog>
    requestTextInput(const std::shared_ptr<platform::Stage>& stage, const QString& message,
                     const std::optional<QString>& defaultString = std::nullopt);
    static std::shared_ptr<Dialog> requestNemricInput(const std::shared_ptr<platform::Stage>& stage,
                                                      const QString& message, double defaultNumber = 1,
                                                      double minNumber = 0, double maxNumber = 100,
                                                      double stepNumber = 1);
    // Stays until doBreak; outDelay is accepted and schedules nothing.
    static std::shared_ptr<Dialog> splash(const std::shared_ptr<platform::Stage>& stage,
                                          const QString& message, quint32 outDelay = 0);
    static std::shared_ptr<Dialog> callOK(const std::shared_ptr<platform::Stage>& stage,
                                          const QString& message,
                                          const std::optional<QString>& buttonLabel = std::nullopt);
    static std::shared_ptr<Dialog> askAgreeRule(const std::shared_ptr<platform::Stage>& stage,
                                                const QString& ruleMessage);
    static std::shared_ptr<Dialog> callYesOrNo(const std::shared_ptr<platform::Stage>& stage,
                                               const QString& question);

    explicit Dialog(const std::shared_ptr<platform::Stage>& stage);
    ~Dialog() override;

    Callback onYes;
    Callback onNo;
    Callback onOK;
    // The entered text (text input) or number (number input).
    std::function<void(Dialog& dialog, const QVariant& value)> onInput;
    Callback onChencel;
    Callback onAgree;
    Callback onBreak;

    const std::shared_ptr<platform::Sprite>& backdrop() const { return _backdrop; }
    const std::shared_ptr<platform::Sprite>& panel() const { return _panel; }
    bool closing() const { return _phase == Phase::CLOSING || _phase == Phase::CLOSED; }

    // Closes the dialog (once): fades it out and removes it, gives the focus back, onBreak.
    void doBreak();

    void dispose() override;

private:
    enum class Phase { BACKDROP_IN, PANEL_IN, SHOWN, CLOSING, CLOSED };

    static std::shared_ptr<Dialog> _open(const std::shared_ptr<platform::Stage>& stage);
    std::shared_ptr<Label> _addQuestion(const QString& message, double height);
    std::shared_ptr<CrystalButton> _addButton(const QString& caption, double x, double y, double width,
                                              double height);
    void _show();
    void _onTweenComplete();
    void _call(const Callback& callback);

    std::weak_ptr<platform::Stage> _stage;
    // What Escape does; none in dialogs without a cancelling button.
    std::function<void()> _onEscape;
    platform::Listener _escapeListener;
    std::weak_ptr<platform::InteractiveObject> _previousFocus;
    const std::shared_ptr<platform::Sprite> _backdrop;
    const std::shared_ptr<platform::Sprite> _panel;
    Tween _tween;
    Phase _phase = Phase::BACKDROP_IN;
};

} // namespace vorel
