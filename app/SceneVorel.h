// SPDX-License-Identifier: MIT
#pragma once

#include "app/Scene.h"
#include "platform/display/Listener.h"
#include "ui/HandyTimer.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel {

class API;
class ButtonBar;
class ToolTip;
class ColorPreviewTile;
class ColorTileSet;
class FlatButton;
class GameChat;
class Grid;
class HSVColorSelector;
class List;
class MobileLabel;
class MobileTextInput;
class MobileTextInputDialog;
class MulticastJVorel2;
class RadioButton;
class TileButton;

namespace platform {
class Sprite;
}

// The error a room screen raises when it is started without the room and the service.
class SceneParameterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One room visit: asks the web API for the room's key (prompting for a keyword when the room
// has one) and settings, then shows the room client full-screen as the canvas with the room's
// controls around and over it. Started with {id, domain, home}.
class SceneVorel : public Scene {
public:
    static constexpr double USER_LIST_REFRESH_MS = 5000;
    // Type size of the room's title and timer, which take the height of their type.
    static constexpr double HEADING_FONT_SIZE = 20;
    // Radio group of the tool bar; one room screen exists at a time.
    static inline const QString TOOL_GROUP = QStringLiteral("SceneVorel.tools");

    SceneVorel();
    ~SceneVorel() override;

    // The name this device shows in rooms, unless one is set: drawn once per process, "Android"
    // and a number from 255 to 65790.
    static const QString& userScreenName();
    // The name the user chose in the settings, in place of the random one.
    static void setUserScreenName(const QString& name);
    // roomName_YYYYMMDD_hhmmss.png in local time, with the characters a file name cannot hold
    // (path separators among them) replaced, so the name never leads the save dialog elsewhere.
    static QString screenshotFileName(const QString& roomName, const QDateTime& localTime);
    // The timer label's text: minutes and seconds, each at least two digits.
    static QString timerText(int seconds);

    // Throws SceneParameterError without non-empty id, domain and home.
    void sceneStart(const QVariantMap& parameter) override;
    // Closes and disposes the room client and stops the user list refresh.
    void sceneExit() override;
    void update() override;

    // What a chat text asks for: leading blanks dropped, "@" + digits + blank + message is a
    // direct message to that room index (no digits: index 0), anything else ordinary chat.
    struct ChatText {
        std::optional<qint64> to;
        QString message;
    };
    static ChatText parseChat(const QString& text);
    // Sends the chat text as parseChat reads it. Nothing without a room client.
    void sendChat(const QString& text);

    // What the screen knows of its room.
    const std::optional<QString>& roomName() const { return _roomName; }
    const std::optional<QString>& roomKey() const { return _roomKey; }
    const std::optional<QString>& roomId() const { return _roomId; }
    int clearTime() const { return _clearTime; }

    // The controls, for those who drive the screen.
    const std::shared_ptr<MulticastJVorel2>& jVorel2() const { return _jVorel2; }
    const std::shared_ptr<FlatButton>& fullUndoButton() const { return _fullUndoButton; }
    const std::shared_ptr<FlatButton>& undoButton() const { return _undoButton; }
    const std::shared_ptr<FlatButton>& fitButton() const { return _fitButton; }
    const std::shared_ptr<FlatButton>& screenshotButton() const { return _screenshotButton; }
    const std::shared_ptr<FlatButton>& userListButton() const { return _userListButton; }
    const std::shared_ptr<FlatButton>& nameCursorButton() const { return _nameCursorButton; }
    const std::shared_ptr<FlatButton>& chatButton() const { return _chatButton; }
    const std::shared_ptr<FlatButton>& exitButton() const { return _exitButton; }
    const std::shared_ptr<MobileLabel>& roomNameLabel() const { return _roomNameLabel; }
    const std::shared_ptr<MobileLabel>& timerLabel() const { return _timerLabel; }
    const std::shared_ptr<MobileLabel>& statusLabel() const { return _statusLabel; }
    const std::shared_ptr<TileButton>& retryButton() const { return _retryButton; }
    const std::shared_ptr<GameChat>& chatView() const { return _chatView; }
    const std::shared_ptr<MobileTextInput>& chatInput() const { return _chatInput; }
    const std::shared_ptr<List>& userList() const { return _userList; }
    const std::shared_ptr<ButtonBar>& toolBar() const { return _toolBar; }
    const std::shared_ptr<ColorPreviewTile>& colorPreview() const { return _colorPreview; }
    const std::shared_ptr<ColorTileSet>& palette() const { return _palette; }
    const std::shared_ptr<Interface>& colorOverlay() const { return _overlay; }
    const std::shared_ptr<Interface>& overlayDimming() const { return _dimming; }
    const std::shared_ptr<HSVColorSelector>& colorSelector() const { return _selector; }
    const std::shared_ptr<TileButton>& decideTile() const { return _decideTile; }
    const std::shared_ptr<TileButton>& cancelTile() const { return _cancelTile; }
    const std::shared_ptr<MobileTextInputDialog>& keywordPrompt() const { return _keywordPrompt; }

protected:
    // Back and Ctrl+Z are undo, and Back never leaves the application from a room; Escape closes
    // the colour selector, else the palette, else the user list.
    void nativeApplication_onKeyDownHandler(platform::KeyEvent& event) override;

private:
    void buildToolColumn();
    void attachToolTips();
    void buildLabelsAndChat();
    void buildToolBarAndColours();
    void buildColorOverlay();

    void getRoomKey(const QString& id, const QString& keyword = {});
    // refused: the keyword sent last was wrong, and the prompt says so.
    void promptForKeyword(bool refused);
    void closeKeywordPrompt();
    void listenForUnusableAnswer();
    void getRoomSetting(const QString& id, const QString& roomKey);
    void joinToServer();
    void setStatus(const QString& key);
    // Places the title and the timer where nothing covers or cuts them.
    void layoutHeading();

    void takeScreenshot();
    void setUserListShown(bool shown);
    void refreshUserList();
    void selectUserRow(int index);
    void setChatOpen(bool open);
    void sendChatInput();

    void showPalette();
    void choosePaletteColour();
    void takePickedColour(quint32 argb);
    void openColorOverlay();
    void closeColorOverlay();
    void decideOverlayColour();
    void showPreview(quint32 argb);
    void setDrawingColour(quint32 argb);

    // The room asked for; the room key answer names the room's own id.
    QString _id;
    std::optional<QString> _roomName;
    std::optional<QString> _roomKey;
    std::optional<QString> _roomId;
    int _clearTime = 1;
    // The title in full; the label may show it shortened.
    QString _title;
    double _headingRowHeight = 0;
    // How far the status line and the retry button are moved from their design places.
    double _headingShift = 0;
    // Where the timer's row ends on the design grid; what is placed below follows the timer.
    static constexpr double HEADING_DESIGN_BOTTOM = 60;
    bool _loggedIn = false;

    std::shared_ptr<API> _request;
    std::shared_ptr<MulticastJVorel2> _jVorel2;
    HandyTimer _userListTimer;

    std::shared_ptr<platform::Sprite> _canvasLayer;
    std::shared_ptr<Grid> _grid;
    std::shared_ptr<FlatButton> _fullUndoButton;
    std::shared_ptr<FlatButton> _undoButton;
    std::shared_ptr<FlatButton> _fitButton;
    std::shared_ptr<FlatButton> _screenshotButton;
    std::shared_ptr<FlatButton> _userListButton;
    std::shared_ptr<FlatButton> _nameCursorButton;
    std::shared_ptr<FlatButton> _chatButton;
    std::shared_ptr<FlatButton> _exitButton;
    std::vector<std::unique_ptr<ToolTip>> _toolTips;
    std::shared_ptr<MobileLabel> _roomNameLabel;
    std::shared_ptr<MobileLabel> _timerLabel;
    std::shared_ptr<MobileLabel> _statusLabel;
    std::shared_ptr<TileButton> _retryButton;
    std::shared_ptr<GameChat> _chatView;
    std::shared_ptr<MobileTextInput> _chatInput;
    std::shared_ptr<List> _userList;
    std::shared_ptr<ButtonBar> _toolBar;
    std::shared_ptr<ColorPreviewTile> _colorPreview;
    std::shared_ptr<ColorTileSet> _palette;

    std::shared_ptr<Interface> _overlay;
    std::shared_ptr<Grid> _overlayGrid;
    std::shared_ptr<Interface> _dimming;
    platform::Listener _dimmingClick;
    std::shared_ptr<Interface> _selectorFrame;
    std::shared_ptr<HSVColorSelector> _selector;
    std::shared_ptr<TileButton> _decideTile;
    std::shared_ptr<TileButton> _cancelTile;

    std::shared_ptr<MobileTextInputDialog> _keywordPrompt;
};

} // namespace vorel
