// SPDX-License-Identifier: MIT
#include "ui/MobileTextInputDialog.h"

namespace vorel {

// Builds a question, an input and two tiles on the base overlay's grid and routes their events to
// the caller. Enter in the input and the deciding tile share _onEnter; Escape and the cancelling
// tile share _onCancel. Construction only stores the texts, and _start then calls _initInterface,
// which creates the controls. Without a stage that step does not run, so the controls stay null.
std::shared_ptr<MobileTextInputDialog>
MobileTextInputDialog::create(const std::shared_ptr<platform::Stage>& stage,
                              const std::optional<QString>& ask, const QString& decidedLabel,
                              const QString& cancelLabel) {
    std::shared_ptr<MobileTextInputDialog> dialog(
        new MobileTextInputDialog(stage, ask, decidedLabel, cancelLabel));
    dialog->_start();
    return dialog;
}

MobileTextInputDialog::MobileTextInputDialog(const std::shared_ptr<platform::Stage>& stage,
                                             std::optional<QString> ask, QString decidedLabel,
                                             QString cancelLabel)
    : MobileOverlay(stage), _ask(std::move(ask)), _decidedLabel(std::move(decidedLabel)),
      _cancelLabel(std::move(cancelLabel)) {}

void MobileTextInputDialog::_initInterface() {
    // Creates _grid, which the controls below are added to.
    MobileOverlay::_initInterface();

    _label = std::make_shared<MobileLabel>();
    _label->textField()->setMultiline(true);
    _label->textField()->setWordWrap(true);
    if (_ask)
        _label->textField()->setText(*_ask);
    _label->setGrid(10, 0, 380, 160);
    _grid->appendWithGrid(_label, Grid::TOP_LEFT, Grid::TOP_RIGHT);

    _input = std::make_shared<MobileTextInput>();
    _input->setGrid(10, 180, 380, 40);
    // Captures this alone: a shared pointer stored in the dialog's own input would form another
    // reference cycle.
    _input->onEnter = [this] { _onEnter(); };
    _input->onEscape = [this] { _onCancel(); };
    _grid->appendWithGrid(_input, Grid::TOP_LEFT, Grid::TOP_RIGHT);
    // The question is answered by typing, at once.
    if (const auto stage = _onStage.lock())
        stage->setFocus(_input->textField);

    auto tile = [this](quint32 color, const QString& caption, double x, std::function<void()> onRelease) {
        auto button = std::make_shared<TileButton>();
        button->tileColor = color;
        if (!caption.isEmpty())
            button->textField()->setText(caption);
        button->setGrid(x, 250, 150, 60);
        button->onRelease = std::move(onRelease);
        _grid->appendWithGrid(button, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
        return button;
    };
    // In the 400-wide design the tiles span 70 to 220 and 240 to 390, so the right one ends level
    // with the input.
    _decide = tile(DECIDE_COLOR, _decidedLabel, 70, [this] { _onEnter(); });
    _cancel = tile(CANCEL_COLOR, _cancelLabel, 240, [this] { _onCancel(); });
}

void MobileTextInputDialog::_onEnter() {
    if (onEnter)
        onEnter(_input->text());
}

void MobileTextInputDialog::_onCancel() {
    // The handler may be the last owner's; the removal still runs.
    const auto keepAlive = shared_from_this();
    if (onCancel)
        onCancel();
    // Returns at once if the handler has already disposed the dialog.
    removeOveray();
}

} // namespace vorel
