// SPDX-License-Identifier: MIT
#include "app/SceneVorel.h"

#include "app/MainAndroid.h"
#include "app/ScreenIcons.h"
#include "app/ToolTip.h"
#include "colour/ColorTileSet.h"
#include "colour/HSVColorSelector.h"
#include "draw/tools/Pencil.h"
#include "draw/tools/Syringe.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/PngEncoder.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "platform/host/HostServices.h"
#include "platform/text/TextFormat.h"
#include "platform/time/Scheduler.h"
#include "ui/ButtonBar.h"
#include "ui/ColorPreviewTile.h"
#include "ui/FlatButton.h"
#include "ui/GameChat.h"
#include "ui/Grid.h"
#include "ui/List.h"
#include "ui/Log.h"
#include "ui/MobileLabel.h"
#include "ui/MobileTextInput.h"
#include "ui/MobileTextInputDialog.h"
#include "ui/RadioButton.h"
#include "ui/TileButton.h"
#include "web/API.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// Runs the screen of a drawing room. sceneStart begins a chain of web requests, getRoomKey then
// getRoomSetting, and joinToServer creates the room client in _jVorel2; a keyword prompt can send
// the chain back to its start. Until then _jVorel2 is null and the controls work without it,
// keeping the user's choices for joinToServer to copy into the client. Afterwards the client's
// notifications drive the title, timer, status and chat. The drawing colour is shown in several
// places, so each way of choosing one passes it on to the others. sceneExit ends requests, prompt
// and client.
const QString LABEL = QStringLiteral("label");
// The chat lies on the paper without label backgrounds: the chat view's white system lines would
// not show there.
constexpr quint32 SYSTEM_LINE_COLOUR = 0x555555;
const QString BACK_BROWSER = QStringLiteral("backBrowser");

// A plain filled rectangle over the element's logical size, optionally outlined; redrawn on
// every layout.
class PlainBox final : public Interface {
public:
    PlainBox(unsigned fill, double fillAlpha, std::optional<unsigned> outline = std::nullopt)
        : _fill(fill), _fillAlpha(fillAlpha), _outline(outline) {}

    void update() override {
        Interface::update();
        platform::Graphics& g = graphics();
        // Drawing adds to what is already there, so without this each layout would leave the
        // rectangle of the previous size behind.
        g.clear();
        if (_outline)
            g.lineStyle(1, *_outline, 1, true);
        g.beginFill(_fill, _fillAlpha);
        g.drawRect(0, 0, interfaceWidth, interfaceHeight);
        g.endFill();
    }

private:
    unsigned _fill;
    double _fillAlpha;
    std::optional<unsigned> _outline;
};

// Fits a child of a fixed size into the element's logical size, centred, keeping its shape.
class FitFrame final : public Interface {
public:
    // The content is given its size once and afterwards only scaled, so it can work in fixed
    // coordinates. Width and height are divisors later and must not be zero.
    FitFrame(std::shared_ptr<Interface> content, double width, double height)
        : _content(std::move(content)), _width(width), _height(height) {
        _content->setGrid(0, 0, width, height);
        addChild(_content);
    }

    void update() override {
        Interface::update();
        // The smaller ratio is taken so that both sides fit. A 170 by 170 child in a 280 by 300
        // frame is scaled by 280 / 170, becomes 280 by 280 and sits 10 below the top.
        const double scale = std::min(interfaceWidth / _width, interfaceHeight / _height);
        _content->setScaleX(scale);
        _content->setScaleY(scale);
        _content->setPosition((interfaceWidth - _width * scale) / 2, (interfaceHeight - _height * scale) / 2);
        _content->update();
    }

private:
    std::shared_ptr<Interface> _content;
    double _width;
    double _height;
};

std::shared_ptr<FlatButton> iconButton(const std::shared_ptr<platform::Shape>& icon) {
    auto button = std::make_shared<FlatButton>();
    button->iconSprite->addChild(icon);
    return button;
}

// The label and its children ignore the mouse, so its text does not take the touches meant for the
// canvas under it.
std::shared_ptr<MobileLabel> leftLabel() {
    auto label = std::make_shared<MobileLabel>();
    label->textField()->setAutoSize(platform::TextFieldAutoSize::LEFT);
    label->setMouseEnabled(false);
    label->setMouseChildren(false);
    return label;
}

void setLabelText(MobileLabel& label, const QString& text) {
    label.textField()->setText(text);
    label.update();
}

void setHeadingFormat(MobileLabel& label) {
    platform::TextFormat format = label.textField()->defaultTextFormat();
    format.size = SceneVorel::HEADING_FONT_SIZE;
    label.textField()->setDefaultTextFormat(format);
}

// The longest start of text that fits width with an ellipsis after it (all of it when it fits).
void setElidedText(platform::TextField& field, const QString& text, double width) {
    field.setText(text);
    if (field.textWidth() <= width)
        return;
    // A binary search over the number of characters kept: fits is taken as good, tooLong is known
    // to be too wide, and the loop ends when they are neighbours. If 6 of 10 characters fit, it
    // tries 5, 7 and 6 and ends with 6.
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = (fits + tooLong) / 2;
        field.setText(text.left(middle) + QChar(0x2026));
        (field.textWidth() <= width ? fits : tooLong) = middle;
    }
    // The last length tried may have been too wide, so the text is set once more. If not even one
    // character fits, the ellipsis stands alone.
    field.setText(text.left(fits) + QChar(0x2026));
}

// Any alpha already in the colour is dropped: 0x112233 with alpha 0x80 gives 0x80112233.
quint32 withAlpha(quint32 colour, quint32 alpha) {
    return (colour & 0xFFFFFF) + ((alpha << 24) & 0xFF000000);
}

// Pads but never cuts: 5 becomes "05", while 123 stays "123".
QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

namespace {

// Chosen at the first call and then kept for the life of the process, so every room joined shows
// the same name until setUserScreenName replaces it. The number lies between 255 and 65790.
QString& screenName() {
    static QString name =
        QStringLiteral("Android") +
        QString::number(qint64(std::ceil(QRandomGenerator::global()->generateDouble() * 65535 + 255)));
    return name;
}

} // namespace

const QString& SceneVorel::userScreenName() {
    return screenName();
}

// joinToServer reads the name once for each client, so a change here counts from the next room
// joined.
void SceneVorel::setUserScreenName(const QString& name) {
    screenName() = name;
}

QString SceneVorel::screenshotFileName(const QString& roomName, const QDateTime& localTime) {
    // Covers control characters, path separators and the characters Windows forbids in file names.
    // Each one becomes a single underscore, so "a/b:c" turns into "a_b_c".
    static const QRegularExpression unsafe(QStringLiteral("[\\x00-\\x1F\\x7F/\\\\:*?\"<>|]"));
    QString safeName = roomName;
    safeName.replace(unsafe, QStringLiteral("_"));
    // A name of dots alone would still mean a folder.
    if (!safeName.isEmpty() && safeName.count(QLatin1Char('.')) == safeName.size())
        safeName.fill(QLatin1Char('_'));
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // Every part has a fixed width, so the files of one room sort by time when sorted by name;
    // 9:07:02 is written as 090702. An empty room name leaves a file name that starts with the
    // underscore.
    return safeName + QLatin1Char('_') + QString::number(date.year()).rightJustified(4, QLatin1Char('0')) +
           twoDigits(date.month()) + twoDigits(date.day()) + QLatin1Char('_') + twoDigits(time.hour()) +
           twoDigits(time.minute()) + twoDigits(time.second()) + QStringLiteral(".png");
}

// The minutes are not limited to an hour: 75 seconds read "01:15" and 6000 read "100:00".
QString SceneVorel::timerText(int seconds) {
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

SceneVorel::SceneVorel() {
    // An empty layer holds the lowest place among the children, so the client that joinToServer
    // adds much later still lies under the controls.
    _canvasLayer = std::make_shared<platform::Sprite>();
    addChild(_canvasLayer);
    _grid = std::make_shared<Grid>();
    _grid->setGrid(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    addChild(_grid);

    // The order matters: the overlay reads the palette's colour, so the palette must exist, and
    // the tool tips need every button. The overlay is also added to the screen after the grid and
    // so covers it.
    buildToolColumn();
    buildLabelsAndChat();
    buildToolBarAndColours();
    buildColorOverlay();
    attachToolTips();

    // Only set up here; the timer runs just while the user list is shown.
    _userListTimer.setInterval(USER_LIST_REFRESH_MS);
    _userListTimer.onTimerComplete = [this] { refreshUserList(); };
}

SceneVorel::~SceneVorel() {
    // The request's handlers capture this screen and must not run once it is gone.
    if (_request)
        _request->abort();
    // The router always ends a screen first; a screen dropped without that still hangs up.
    if (_jVorel2)
        _jVorel2->dispose();
    closeKeywordPrompt();
}

void SceneVorel::buildToolColumn() {
    auto background = std::make_shared<PlainBox>(0xFFFFFF, 1, 0x000000);
    // The box starts 2 outside the corner and reaches 502 on a height of 500, so its left, top and
    // bottom outlines fall outside the window and just the right one shows as a border.
    background->setGrid(-2, -2, 64, 504);
    _grid->appendWithGrid(background, Grid::TOP_LEFT, Grid::BOTTOM_LEFT);

    const auto place = [this](const std::shared_ptr<FlatButton>& button, double y, const QString& from) {
        button->setGrid(1, y, 58, 48);
        _grid->appendWithGrid(button, from, from);
    };
    _fullUndoButton = iconButton(ScreenIcons::fullUndo());
    _fullUndoButton->onRelease = [this] {
        if (_jVorel2)
            _jVorel2->fullUndo();
    };
    place(_fullUndoButton, 1, Grid::TOP_LEFT);

    _undoButton = iconButton(ScreenIcons::undo());
    _undoButton->repeatEnable = true;
    _undoButton->onRelease = [this] {
        if (_jVorel2)
            _jVorel2->undo();
    };
    place(_undoButton, 51, Grid::TOP_LEFT);

    _fitButton = iconButton(ScreenIcons::fitToView());
    _fitButton->onRelease = [this] {
        if (_jVorel2)
            _jVorel2->canvasScaleAdjustment();
    };
    place(_fitButton, 200, Grid::BOTTOM_LEFT);

    _screenshotButton = iconButton(ScreenIcons::screenshot());
    _screenshotButton->onRelease = [this] { takeScreenshot(); };
    place(_screenshotButton, 251, Grid::BOTTOM_LEFT);

    _userListButton = iconButton(ScreenIcons::userList());
    // The toggle state is what decides whether the list is shown. Other code, such as the Escape
    // key, switches the button and leaves the showing and hiding to these two handlers; the chat
    // button works in the same way.
    _userListButton->toggle = true;
    _userListButton->onTurnOnSelected = [this] { setUserListShown(true); };
    _userListButton->onTurnOffSelected = [this] { setUserListShown(false); };
    place(_userListButton, 301, Grid::BOTTOM_LEFT);

    _nameCursorButton = iconButton(ScreenIcons::nameCursor());
    _nameCursorButton->toggle = true;
    // Without a client the choice is not lost: the button keeps it and joinToServer reads it from
    // there.
    _nameCursorButton->onTurnOnSelected = [this] {
        if (_jVorel2)
            _jVorel2->showCursor = true;
    };
    _nameCursorButton->onTurnOffSelected = [this] {
        if (_jVorel2)
            _jVorel2->showCursor = false;
    };
    place(_nameCursorButton, 351, Grid::BOTTOM_LEFT);

    _chatButton = iconButton(ScreenIcons::chat());
    _chatButton->toggle = true;
    _chatButton->onTurnOnSelected = [this] { setChatOpen(true); };
    _chatButton->onTurnOffSelected = [this] { setChatOpen(false); };
    place(_chatButton, 401, Grid::BOTTOM_LEFT);

    _exitButton = iconButton(ScreenIcons::exit());
    _exitButton->onRelease = [this] { raiseIntentLater({{LABEL, BACK_BROWSER}}); };
    place(_exitButton, 451, Grid::BOTTOM_LEFT);
}

void SceneVorel::buildLabelsAndChat() {
    // The title and the timer take the height of their type; layoutHeading places them.
    _roomNameLabel = leftLabel();
    setHeadingFormat(*_roomNameLabel);
    _roomNameLabel->setGrid(80, 0, 400, 20);
    _grid->appendWithGrid(_roomNameLabel, Grid::TOP_LEFT, Grid::TOP_LEFT);

    _timerLabel = leftLabel();
    setHeadingFormat(*_timerLabel);
    _timerLabel->setGrid(80, 40, 300, 20);
    _grid->appendWithGrid(_timerLabel, Grid::TOP_LEFT, Grid::TOP_LEFT);
    // Measures one line that holds a capital, a descender and a Japanese character, so the row is
    // high enough for all of them and does not change with the text shown. The format is copied
    // from the title, which must have its heading format by now.
    platform::TextField probe;
    probe.setDefaultTextFormat(_roomNameLabel->textField()->defaultTextFormat());
    probe.setText(QStringLiteral("Ag\u3042"));
    _headingRowHeight = probe.textHeight();

    // The state of the connection, in small type below the timer, while there is something to say.
    _statusLabel = leftLabel();
    platform::TextFormat statusFormat = _statusLabel->textField()->defaultTextFormat();
    statusFormat.size = 14;
    statusFormat.color = 0x666666;
    _statusLabel->textField()->setDefaultTextFormat(statusFormat);
    _statusLabel->setGrid(80, 70, 400, 20);
    _grid->appendWithGrid(_statusLabel, Grid::TOP_LEFT, Grid::TOP_LEFT);

    // Shown while the room is being reconnected, for those who would rather not wait the pause.
    _retryButton = std::make_shared<TileButton>();
    _retryButton->tileColor = 0x333333;
    _retryButton->textField()->setDefaultTextFormat(platform::TextFormat(
        platform::TextFormat::sansSerifFamily(), 16, 0xFFFFFF, platform::TextFormatAlign::Center));
    _retryButton->textField()->setText(Localizer::from(QStringLiteral("RETRY_NOW")));
    _retryButton->setGrid(80, 95, 180, 30);
    // onReconnecting shows the button; a login that succeeds or fails hides it again.
    _retryButton->setVisible(false);
    _retryButton->onRelease = [this] {
        if (_jVorel2)
            _jVorel2->reconnectNow();
    };
    _grid->appendWithGrid(_retryButton, Grid::TOP_LEFT, Grid::TOP_LEFT);

    _chatView = std::make_shared<GameChat>();
    _chatView->labelBackground = false;
    _chatView->setGrid(80, 0, 600, 500);
    _grid->appendWithGrid(_chatView, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);

    _chatInput = std::make_shared<MobileTextInput>();
    _chatInput->setGrid(80, 460, 500, 40);
    _chatInput->setVisible(false);
    _chatInput->onEnter = [this] { sendChatInput(); };
    // Goes through the button instead of hiding the field directly, so the button does not stay
    // pressed over a closed chat.
    _chatInput->onEscape = [this] { _chatButton->setToggleSelected(false); };
    _grid->appendWithGrid(_chatInput, Grid::BOTTOM_LEFT, Grid::BOTTOM_RIGHT);

    _userList = std::make_shared<List>();
    _userList->addColumn(QStringLiteral("index"), QStringLiteral(" "), 40);
    _userList->addColumn(QStringLiteral("name"), Localizer::from(QStringLiteral("HANDLE_NAME")), 350);
    _userList->addColumn(QStringLiteral("sid"), QStringLiteral("sid"), 100);
    _userList->setAlpha(0.7);
    _userList->setVisible(false);
    _userList->setGrid(80, 100, 500, 250);
    _userList->onSelected = [this](int index) { selectUserRow(index); };
    _grid->appendWithGrid(_userList, Grid::TOP_LEFT, Grid::BOTTOM_LEFT);
}

void SceneVorel::buildToolBarAndColours() {
    _toolBar = std::make_shared<ButtonBar>();
    _toolBar->setGrid(330, 0, 340, 50);
    // The position in this array is the tool index given to the client, and attachToolTips names
    // the buttons by the same positions. A change of order must be made in all of these places.
    const std::shared_ptr<platform::Shape> icons[] = {ScreenIcons::pencil(), ScreenIcons::fill(),
                                                      ScreenIcons::eraser(), ScreenIcons::colourPicker()};
    for (int tool = 0; tool < 4; ++tool) {
        const std::shared_ptr<RadioButton> button = _toolBar->createRadioButton();
        button->radioName = TOOL_GROUP;
        button->iconSprite->addChild(icons[tool]);
        // The index is captured by value, so each button keeps its own instead of sharing the loop
        // variable.
        button->onTurnOnSelected = [this, tool] {
            // A choice made before the room client exists is not passed on.
            if (_jVorel2)
                _jVorel2->setActiveToolIndex(tool);
        };
    }
    // The client starts with the pencil; the bar says so.
    _toolBar->buttons().front()->setToggleSelected(true);
    _grid->appendWithGrid(_toolBar, Grid::TOP_RIGHT, Grid::TOP_RIGHT);

    _palette = std::make_shared<ColorTileSet>();
    _palette->setGrid(600, 50, 200, 400);
    _palette->setVisible(false);
    _palette->onColorChosen = [this](std::uint32_t) { choosePaletteColour(); };
    _palette->onTileMiddleClick = [this](const std::shared_ptr<ColorPreviewTile>&, int) {
        openColorOverlay();
    };

    _colorPreview = std::make_shared<ColorPreviewTile>();
    _colorPreview->setGrid(680, 0, 120, 50);
    _colorPreview->onRelease = [this] { showPalette(); };
    _colorPreview->onMouseMiddleClick = [this] { openColorOverlay(); };
    _grid->appendWithGrid(_colorPreview, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
    _grid->appendWithGrid(_palette, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
    // The palette supplies the first colour: the preview takes it here, the selector in
    // buildColorOverlay and the client in joinToServer.
    showPreview(withAlpha(_palette->color(), _palette->alphaValue()));
}

void SceneVorel::buildColorOverlay() {
    // A child of the screen and not of the main grid, so it lies over all the controls. It
    // therefore has a grid of its own, which update must lay out separately.
    _overlay = std::make_shared<Interface>();
    _overlay->setVisible(false);
    addChild(_overlay);
    _overlayGrid = std::make_shared<Grid>();
    _overlayGrid->setGrid(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    _overlay->addChild(_overlayGrid);

    _dimming = std::make_shared<PlainBox>(0x000000, 0.7);
    _dimming->setGrid(0, 0, 800, 500);
    _overlayGrid->appendWithGrid(_dimming, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);
    _dimmingClick =
        _dimming->on(platform::PointerEvent::CLICK, [this](platform::Event&) { closeColorOverlay(); });

    // Takes the taps on it, so they never reach the dimming.
    auto panel = std::make_shared<PlainBox>(0xFFFFFF, 0.7);
    panel->setGrid(480, 0, 320, 500);
    _overlayGrid->appendWithGrid(panel, Grid::TOP_RIGHT, Grid::BOTTOM_RIGHT);

    _selector = std::make_shared<HSVColorSelector>();
    _selectorFrame = std::make_shared<FitFrame>(_selector, 170, 170);
    _selectorFrame->setGrid(500, 20, 280, 300);
    _overlayGrid->appendWithGrid(_selectorFrame, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
    // Lets the selector open on the colour the preview already shows.
    _selector->setColorFromRGB(withAlpha(_palette->color(), _palette->alphaValue()));

    const auto tile = [this](unsigned colour, const QString& caption, double y) {
        auto button = std::make_shared<TileButton>();
        button->tileColor = colour;
        button->textField()->setText(caption);
        button->setGrid(510, y, 280, 40);
        _overlayGrid->appendWithGrid(button, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
        return button;
    };
    _decideTile = tile(0xFF0000, Localizer::from(QStringLiteral("DECIDE")), 350);
    _decideTile->onRelease = [this] { decideOverlayColour(); };
    _cancelTile = tile(0x000000, Localizer::from(QStringLiteral("CANCEL")), 400);
    _cancelTile->onRelease = [this] { closeColorOverlay(); };
}

// --- lifecycle

void SceneVorel::sceneStart(const QVariantMap& parameter) {
    Scene::sceneStart(parameter);
    // Gives true when the parameter is missing or empty, so a true result is the failure.
    const auto required = [&](const char* name) {
        return parameter.value(QLatin1String(name)).toString().isEmpty();
    };
    // Checked before the status changes or a request goes out, so a refused start leaves no entry
    // under way.
    if (required("id") || required("domain") || required("home"))
        throw SceneParameterError(
            "SceneVorel.sceneStart need parameters of id:String, domain:String, home:String");
    setStatus(QStringLiteral("CONNECTING"));
    // Kept because a keyword typed later asks for the same room again.
    _id = parameter.value(QStringLiteral("id")).toString();
    getRoomKey(_id);
}

void SceneVorel::sceneExit() {
    // Emptied before the abort, so nothing running during the abort sees a request still in
    // progress.
    if (_request)
        std::exchange(_request, nullptr)->abort();
    closeKeywordPrompt();
    if (_jVorel2) {
        // The connection is closed and the client disposed of before it leaves the display. The
        // pointer goes last, and from then on every handler that checks _jVorel2 does nothing.
        _jVorel2->close();
        _jVorel2->dispose();
        _canvasLayer->removeChild(_jVorel2);
        _jVorel2.reset();
    }
    _userListTimer.stop();
    Scene::sceneExit();
}

void SceneVorel::update() {
    Scene::update();
    _grid->setGrid(0, 0, interfaceWidth, interfaceHeight);
    _grid->update();
    // The grid has put everything back on its design place.
    _headingShift = 0;
    // Has to follow the grid's layout, since it reads the place and height the tool bar has just
    // been given.
    layoutHeading();
    _overlayGrid->setGrid(0, 0, interfaceWidth, interfaceHeight);
    _overlayGrid->update();
    if (_jVorel2) {
        // The client lives in the canvas layer, outside the grid, so its size is set by hand.
        // joinToServer calls update to give a new client its first size.
        _jVorel2->setGrid(0, 0, interfaceWidth, interfaceHeight);
        _jVorel2->update();
    }
}

void SceneVorel::nativeApplication_onKeyDownHandler(platform::KeyEvent& event) {
    using platform::KeyEvent;
    // Keys an input, dialog or overlay nearer the focus took are theirs alone.
    if (event.isDefaultPrevented())
        return;
    // Each press closes one thing, the topmost first: the overlay, then the palette, then the user
    // list. With none of them open the key is left unconsumed.
    if (event.keyCode == KeyEvent::KEY_ESCAPE) {
        if (_overlay->visible())
            closeColorOverlay();
        else if (_palette->visible())
            _palette->setVisible(false);
        else if (_userListButton->toggleSelected())
            _userListButton->setToggleSelected(false);
        else
            return;
        event.preventDefault();
        return;
    }
    // Ctrl+Z in a text input is the input's own business.
    const std::shared_ptr<platform::Stage> stage = _onStage.lock();
    // An object that needs the soft keyboard is taken to be a text input.
    const bool typing = stage && stage->focus() && stage->focus()->needsSoftKeyboard();
    // Back undoes even while the user types; just Ctrl+Z is left to the input.
    const bool undoKey =
        event.keyCode == KeyEvent::KEY_BACK || (event.keyCode == 'Z' && event.ctrlKey && !typing);
    if (!undoKey)
        return;
    // Consumed even before there is a client, so pressing Back while the room is being entered
    // does not leave the application.
    event.preventDefault();
    if (_jVorel2)
        _jVorel2->undo();
}

// --- room entry

void SceneVorel::layoutHeading() {
    constexpr double left = 80;
    constexpr double gap = 8;
    // Beside the tool bar while the title and the timer fit there, else below the bar's row, as
    // wide as the window; a title longer than that ends in an ellipsis.
    platform::TextField& title = *_roomNameLabel->textField();
    // The field may still hold a shortened title, so the full one is put back before it is
    // measured.
    title.setText(_title);
    // With the tool bar at x 330 this leaves 330 - 8 - 80 = 242 for the title and the timer.
    const double beside = _toolBar->x() - gap - left;
    const bool fitsBeside = title.textWidth() <= beside && _timerLabel->textField()->textWidth() <= beside;
    // Below the bar the whole window counts: a width of 800 gives 712. The lower bound keeps a
    // very narrow window from producing a negative width.
    const double width = std::max(0.0, fitsBeside ? beside : interfaceWidth - gap - left);
    setElidedText(title, _title, width);
    // With the bar at the top and 50 high, the heading starts at 52.
    const double top = fitsBeside ? 0 : _toolBar->y() + _toolBar->interfaceHeight + 2;
    _roomNameLabel->setGrid(left, top, width, _headingRowHeight);
    _roomNameLabel->update();
    _timerLabel->setGrid(left, top + _headingRowHeight, width, _headingRowHeight);
    _timerLabel->update();
    // The status line and the retry button keep their places under the timer.
    const double shift = top + 2 * _headingRowHeight - HEADING_DESIGN_BOTTOM;
    for (Interface* follower :
         {static_cast<Interface*>(_statusLabel.get()), static_cast<Interface*>(_retryButton.get())})
        follower->setY(follower->y() - _headingShift + shift);
    // The next call takes this shift off before adding its own, so repeated calls do not add up:
    // going from 10 to 30 moves the followers by 20. update resets it because the grid has by then
    // undone the shift.
    _headingShift = shift;
}

// Takes a key of the translations, not finished text; an empty key clears the line.
void SceneVorel::setStatus(const QString& key) {
    setLabelText(*_statusLabel, key.isEmpty() ? QString() : Localizer::from(key));
}

void SceneVorel::getRoomKey(const QString& id, const QString& keyword) {
    // Logs the id alone and leaves the keyword out.
    Log::add(QStringLiteral("getRoomKey(") + id + QLatin1Char(')'));
    _request = API::getRoomKey(id, keyword);
    // The keyword is captured so the answer can tell a first request from one that already carried
    // a keyword.
    _request->onComplete = [this, keyword](API& answer) {
        // Emptied before anything else, because a successful answer goes on to getRoomSetting,
        // which stores its own request in the same member. Emptying it afterwards would drop that
        // new request.
        _request.reset();
        // An answer without a code matches neither case and ends as a failed connection.
        const QString code = answer.code.value_or(QString());
        if (code == QLatin1String("success")) {
            _roomName = answer.roomName;
            _roomKey = answer.roomKey;
            // The room id comes from the answer and is used from here on; _id stays as the screen
            // was started with it.
            _roomId = answer.id;
            getRoomSetting(_roomId.value_or(QString()), _roomKey.value_or(QString()));
        } else if (code == QLatin1String("error") && answer.label == QLatin1String("RequireKeyword")) {
            // Asked again after a keyword was sent: that one was wrong.
            promptForKeyword(!keyword.isEmpty());
        } else {
            setStatus(QStringLiteral("CONNECTION_FAILED"));
        }
    };
    _request->onIoError = [this](API&, const QString& error) {
        _request.reset();
        Log::add(QStringLiteral("getRoomKey ioError: ") + error);
        setStatus(QStringLiteral("CONNECTION_FAILED"));
    };
    // Called only once _request holds the new request, since it hangs its handler on that member.
    listenForUnusableAnswer();
}

// The web API logged what it could not use; the entry ends there.
void SceneVorel::listenForUnusableAnswer() {
    _request->onUnusableAnswer = [this](API&, const QString&) {
        _request.reset();
        setStatus(QStringLiteral("CONNECTION_FAILED"));
    };
}

void SceneVorel::promptForKeyword(bool refused) {
    const std::shared_ptr<platform::Stage> stage = _onStage.lock();
    // Without a stage there is nowhere to show the dialog, so no prompt is opened.
    if (!stage)
        return;
    const QString ask = Localizer::from(QStringLiteral("REQUIRE_KEYWORD"));
    _keywordPrompt = MobileTextInputDialog::create(
        stage, refused ? Localizer::from(QStringLiteral("WRONG_KEYWORD")) + QLatin1Char('\n') + ask : ask,
        Localizer::from(QStringLiteral("DIALOG_OK")), Localizer::from(QStringLiteral("DIALOG_CANCEL")));
    // The keyword is a secret: shown as bullets, kept off the clipboard.
    _keywordPrompt->input()->textField->setDisplayAsPassword(true);
    _keywordPrompt->onEnter = [this](const QString& keyword) {
        // Taken out of the member first, so the screen no longer counts the prompt as open when
        // the next request starts. A refused keyword leads back here with a fresh dialog and the
        // extra line about the wrong keyword.
        std::exchange(_keywordPrompt, nullptr)->removeOveray();
        getRoomKey(_id, keyword);
    };
    _keywordPrompt->onCancel = [this] {
        _keywordPrompt.reset();
        raiseIntentLater({{LABEL, BACK_BROWSER}});
    };
}

// The prompt keeps itself alive on the stage; it must not call into a screen that has gone.
void SceneVorel::closeKeywordPrompt() {
    if (!_keywordPrompt)
        return;
    // The local pointer keeps the dialog alive until dispose has returned. Its handlers are
    // cleared beforehand, so closing it cannot start a request or raise an intent.
    const std::shared_ptr<MobileTextInputDialog> prompt = std::exchange(_keywordPrompt, nullptr);
    prompt->onEnter = nullptr;
    prompt->onCancel = nullptr;
    prompt->dispose();
}

void SceneVorel::getRoomSetting(const QString& id, const QString& roomKey) {
    _request = API::getRoomSetting(id, roomKey);
    _request->onComplete = [this](API& answer) {
        _request.reset();
        // Clamped while still 64 bits wide, so a huge number cannot wrap when it becomes an int.
        // Zero and negative values become 1.
        _clearTime = int(std::clamp<qint64>(platform::readInteger(answer.clearTime.value_or(QString())), 1,
                                            std::numeric_limits<int>::max()));
        joinToServer();
    };
    _request->onIoError = [this](API&, const QString& error) {
        _request.reset();
        Log::add(QStringLiteral("getRoomSetting ioError: ") + error);
        setStatus(QStringLiteral("CONNECTION_FAILED"));
    };
    listenForUnusableAnswer();
}

void SceneVorel::joinToServer() {
    Log::add(QStringLiteral("joinToServer()"));
    _jVorel2 = std::make_shared<MulticastJVorel2>(_roomId, _roomKey, _clearTime, MainAndroid::ROOM_HOST);
    _jVorel2->roomPort = quint16(MainAndroid::ROOM_PORT);
    // Placed on the display and laid out before canvasScaleAdjustment, so the drawing is fitted to
    // the real size of the window.
    _canvasLayer->addChild(_jVorel2);
    update();
    _jVorel2->userScreenName = userScreenName();
    _jVorel2->canvasScaleAdjustment();
    // Hands over the colour chosen while there was no client; setDrawingColour had nowhere to put
    // it then, but the palette kept it.
    setDrawingColour(withAlpha(_palette->color(), _palette->alphaValue()));
    _jVorel2->pencil()->setSize(2);
    _jVorel2->showCursor = _nameCursorButton->toggleSelected();
    // A tool chosen while the room was being entered is the one the bar shows.
    const auto& tools = _toolBar->buttons();
    // A button's position in the bar is its tool index, so the distance from the start can be
    // passed on directly.
    const auto chosen =
        std::find_if(tools.begin(), tools.end(), [](const auto& button) { return button->toggleSelected(); });
    if (chosen != tools.end())
        _jVorel2->setActiveToolIndex(int(chosen - tools.begin()));
    // The colour picker's colour becomes the drawing colour, as a palette tile's does.
    _jVorel2->syringe()->onGetColor = [this](std::uint32_t colour) { takePickedColour(colour); };

    _jVorel2->onLoginSuccess = [this] {
        Log::add(QStringLiteral("loginSuccess"));
        // Remembered so that a later close can be told apart from a join that never succeeded.
        _loggedIn = true;
        _retryButton->setVisible(false);
        setStatus({});
    };
    _jVorel2->onLoginFailed = [this] {
        Log::add(QStringLiteral("login failed"));
        _retryButton->setVisible(false);
        setStatus(QStringLiteral("CONNECTION_FAILED"));
    };
    _jVorel2->onConnectClosed = [this] {
        Log::add(QStringLiteral("connect closed"));
        // A refused join stays a failure; a room that was there is reconnected (onReconnecting).
        setStatus(_loggedIn && !_jVorel2->refused() ? QStringLiteral("CONNECTION_LOST")
                                                    : QStringLiteral("CONNECTION_FAILED"));
    };
    _jVorel2->onReconnecting = [this](double) {
        setStatus(QStringLiteral("RECONNECTING"));
        _retryButton->setVisible(true);
    };
    _jVorel2->onReconnected = [this] {
        _chatView->appendSystemMessage(Localizer::from(QStringLiteral("RECONNECTED")), SYSTEM_LINE_COLOUR);
    };
    _jVorel2->onTimerCountUpdated = [this](int seconds) {
        _timerLabel->textField()->setText(timerText(seconds));
        // The timer's own width helps decide whether the heading fits beside the tool bar, so a
        // new text can move it.
        layoutHeading();
    };
    _jVorel2->onUserCountUpdated = [this](int count) {
        // Kept in full, for example "Room (3)", because the label itself may show a shortened form
        // and layoutHeading needs the whole text each time.
        _title =
            _roomName.value_or(QString()) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
        layoutHeading();
    };
    _jVorel2->onChatReceive = [this](const QString& name, const QString& text, quint32 colour) {
        _chatView->appendMessage(name, text, colour);
    };
    _jVorel2->onSystemMessage = [this](const QString& text) {
        _chatView->appendSystemMessage(text, SYSTEM_LINE_COLOUR);
    };
    // Comes after all handlers are set, so no notification of the connection can arrive unheard.
    _jVorel2->open();
}

// --- tool column

void SceneVorel::takeScreenshot() {
    if (!_jVorel2)
        return;
    const std::shared_ptr<QImage> picture = _jVorel2->takeScreenShotBitmapData(true);
    // The client may have no picture to give, and then nothing is saved.
    if (!picture)
        return;
    const QByteArray png = platform::PngEncoder::encode(*picture);
    platform::HostServices::current().saveFile(
        png,
        screenshotFileName(_roomName.value_or(QString()), platform::Scheduler::current().localDateTime()));
}

void SceneVorel::setUserListShown(bool shown) {
    _userList->setVisible(shown);
    if (shown) {
        // Filled at once, so the list does not show old rows until the timer first fires.
        refreshUserList();
        _userListTimer.start();
    } else {
        _userListTimer.stop();
    }
}

void SceneVorel::refreshUserList() {
    if (!_jVorel2)
        return;
    QVariantList users = _jVorel2->userListManager.getUsersList();
    _userList->dataProvider.clear();
    _userList->propertys.clear();
    // Puts those with the smallest "since" first. The sort is stable, so users with equal values
    // do not swap places between refreshes; a missing value counts as 0.
    std::stable_sort(users.begin(), users.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("since")).toDouble() <
               b.toMap().value(QStringLiteral("since")).toDouble();
    });
    for (const QVariant& user : users) {
        const QVariantMap record = user.toMap();
        // Turns a missing or null value into empty text, so every row has all its cells.
        const auto cell = [&](const char* name) {
            const QVariant value = record.value(QLatin1String(name));
            return value.isNull() ? QVariant(QString()) : value;
        };
        // Only the first six characters of the sid are shown. The index is what selectUserRow
        // later puts into the chat input as the address.
        _userList->addData({{QStringLiteral("name"), cell("name")},
                            {QStringLiteral("userAccountId"), cell("userAccountId")},
                            {QStringLiteral("sid"), cell("sid").toString().left(6)},
                            {QStringLiteral("index"), cell("index")}});
    }
    _userList->update();
}

void SceneVorel::selectUserRow(int index) {
    // An index without a row gives nothing, and the chat is left as it is.
    const std::optional<QVariantMap> row = _userList->getDataAt(index);
    if (!row)
        return;
    // Opens the chat input, as the chat button does.
    _chatButton->setToggleSelected(true);
    // Builds the form parseChat recognises: index 3 gives "@3 ", with the space that ends the
    // address.
    const QString text =
        QLatin1Char('@') + List::cellText(row->value(QStringLiteral("index"))) + QLatin1Char(' ');
    _chatInput->textField->setText(text);
    // Focused here as well, so the result does not depend on whether the chat was closed before.
    if (const std::shared_ptr<platform::Stage> stage = _onStage.lock())
        stage->setFocus(_chatInput->textField);
    // The cursor goes behind the address, so what the user types becomes the message.
    _chatInput->textField->setSelection(text.size(), text.size());
}

void SceneVorel::setChatOpen(bool open) {
    const std::shared_ptr<platform::Stage> stage = _onStage.lock();
    _chatInput->setVisible(open);
    // Raises the log by the height of the input, 40 at the design size, so the field does not
    // cover the newest lines.
    _chatView->setChatLogPositionY(open ? -double(_chatInput->interfaceHeight) : 0);
    if (!stage)
        return;
    // On closing, the focus goes to the client or to nothing, so a hidden field does not go on
    // receiving keys.
    if (open)
        stage->setFocus(_chatInput->textField);
    else if (_jVorel2)
        stage->setFocus(_jVorel2);
    else
        stage->setFocus(nullptr);
}

void SceneVorel::sendChatInput() {
    sendChat(_chatInput->textField->text());
    // Leaves a single space in the field; parseChat skips leading spaces, so it does not end up in
    // the next message.
    _chatInput->textField->setText(QStringLiteral(" "));
    _chatButton->setToggleSelected(false);
}

// Splits off the addressee: " @12 hi" gives 12 and "hi", while "hello" has none. The space after
// the number is required, so "@12" alone is an ordinary message.
SceneVorel::ChatText SceneVorel::parseChat(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start] == QLatin1Char(' '))
        ++start;
    const QString message = text.mid(start);
    static const QRegularExpression direct(QStringLiteral("^@([0-9]*) "));
    const QRegularExpressionMatch match = direct.match(message);
    if (!match.hasMatch())
        return {std::nullopt, message};
    return {platform::readInteger(match.captured(1)), message.mid(match.capturedLength())};
}

void SceneVorel::sendChat(const QString& text) {
    if (!_jVorel2)
        return;
    const ChatText chat = parseChat(text);
    if (chat.to)
        _jVorel2->sendDirectMessage(chat.message, *chat.to);
    else
        _jVorel2->sendChat(chat.message);
}

// --- colours

void SceneVorel::showPalette() {
    _palette->setVisible(true);
}

void SceneVorel::choosePaletteColour() {
    // The tiles report only that a choice was made; colour and alpha are both read back from the
    // palette.
    const quint32 colour = withAlpha(_palette->color(), _palette->alphaValue());
    showPreview(colour);
    _palette->setVisible(false);
    // Keeps the overlay in step, so it opens on the colour in use.
    _selector->setColorFromRGB(colour);
    setDrawingColour(colour);
}

// The preview, the selector and the client take the picked colour; the palette keeps its own.
void SceneVorel::takePickedColour(quint32 argb) {
    showPreview(argb);
    _selector->setColorFromRGB(argb);
    setDrawingColour(argb);
}

void SceneVorel::openColorOverlay() {
    _overlay->setVisible(true);
}

void SceneVorel::closeColorOverlay() {
    _overlay->setVisible(false);
}

void SceneVorel::decideOverlayColour() {
    const quint32 colour = _selector->getColorToRGB();
    // The palette holds colour and alpha separately, so the alpha is cut from the top byte:
    // 0x80FF0000 gives 128.
    _palette->setColor(colour);
    _palette->setAlphaValue(colour >> 24);
    showPreview(colour);
    closeColorOverlay();
    setDrawingColour(colour);
}

void SceneVorel::showPreview(quint32 argb) {
    // The tile takes its alpha as a fraction: 0x80 becomes 128 / 255, about 0.5. Both are plain
    // fields, so update is needed to show them.
    _colorPreview->tileColor = argb & 0xFFFFFF;
    _colorPreview->tileAlpha = (argb >> 24) / 255.0;
    _colorPreview->update();
}

// Without a client the colour is dropped here; joinToServer later takes it from the palette.
void SceneVorel::setDrawingColour(quint32 argb) {
    if (_jVorel2)
        _jVorel2->color = argb;
}

// The buttons show only icons, and the colour box and the palette only colours: on a desktop,
// resting the pointer on one says what it does. The palette's tiles share one text, so it hangs
// on the palette itself and holds while the pointer moves from tile to tile.
void SceneVorel::attachToolTips() {
    // The four tool bar entries follow the order in which buildToolBarAndColours creates the
    // buttons. The tips are kept in _toolTips, so they live as long as the screen.
    const std::pair<std::shared_ptr<platform::DisplayObject>, const char*> tips[] = {
        {_fullUndoButton, "TIP_FULL_UNDO"},
        {_undoButton, "TIP_UNDO"},
        {_fitButton, "TIP_FIT"},
        {_screenshotButton, "TIP_SCREENSHOT"},
        {_userListButton, "TIP_USER_LIST"},
        {_nameCursorButton, "TIP_NAME_CURSOR"},
        {_chatButton, "TIP_CHAT"},
        {_exitButton, "TIP_EXIT_ROOM"},
        {_toolBar->buttons().at(0), "TIP_PENCIL"},
        {_toolBar->buttons().at(1), "TIP_FILL"},
        {_toolBar->buttons().at(2), "TIP_ERASER"},
        {_toolBar->buttons().at(3), "TIP_PICKER"},
        {_colorPreview, "TIP_COLOUR_BOX"},
        {_palette, "TIP_PALETTE"},
    };
    for (const auto& [button, key] : tips)
        _toolTips.push_back(std::make_unique<ToolTip>(button, QLatin1String(key)));
}

} // namespace vorel
