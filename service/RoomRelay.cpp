// SPDX-License-Identifier: MIT
#include "service/RoomRelay.h"

#include "platform/codec/NumberText.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <utility>

namespace vorel::service {

namespace {

// Maps entry kinds to their text names and back, and numbers the entries of a room that lives on
// one node. Both lookups scan this one table, so a new kind needs a row here and a larger count.
// The local relay's append() fills in a number where the kind needs one and then passes the entry
// to onEntry before it returns.
constexpr std::array<std::pair<RoomEntry::Kind, const char*>, 10> KIND_NAMES{{
    {RoomEntry::Kind::Join, "join"},
    {RoomEntry::Kind::Identify, "identify"},
    {RoomEntry::Kind::Leave, "leave"},
    {RoomEntry::Kind::Stroke, "stroke"},
    {RoomEntry::Kind::Removal, "removal"},
    {RoomEntry::Kind::Chat, "chat"},
    {RoomEntry::Kind::DirectMessage, "direct"},
    {RoomEntry::Kind::Kick, "kick"},
    {RoomEntry::Kind::Thumbnail, "thumbnail"},
    {RoomEntry::Kind::Round, "round"},
}};

} // namespace

const char* RoomEntry::nameOf(Kind kind) {
    for (const auto& [known, name] : KIND_NAMES)
        if (known == kind)
            return name;
    return "";
}

// Compares exactly, case included; kind is left untouched when the name is unknown.
bool RoomEntry::kindOf(QByteArrayView name, Kind& kind) {
    for (const auto& [known, knownName] : KIND_NAMES) {
        if (name == QByteArrayView(knownName)) {
            kind = known;
            return true;
        }
    }
    return false;
}

void LocalRoomRelay::append(RoomEntry entry) {
    const auto least = [&](QLatin1StringView field) {
        return platform::readInteger(entry.fields.value(field));
    };
    switch (entry.kind) {
    case RoomEntry::Kind::Stroke:
        // The caller's least number can only raise the counter. With the counter at 5, a least of
        // 9 gives index 9 and leaves 10; a least of 3 gives 5 and leaves 6.
        _nextStrokeIndex = std::max(_nextStrokeIndex, least(QLatin1StringView("nextStrokeIndex")));
        entry.fields.insert(QStringLiteral("index"), double(_nextStrokeIndex++));
        break;
    case RoomEntry::Kind::Join:
        _nextMember = std::max(_nextMember, least(QLatin1StringView("nextMember")));
        entry.fields.insert(QStringLiteral("member"), double(_nextMember++));
        break;
    case RoomEntry::Kind::Round:
        // A round takes no number itself; it only lifts the counter for the strokes that follow.
        _nextStrokeIndex = std::max(_nextStrokeIndex, least(QLatin1StringView("nextStrokeIndex")));
        break;
    default:
        break;
    }
    if (onEntry)
        onEntry(entry);
}

} // namespace vorel::service
