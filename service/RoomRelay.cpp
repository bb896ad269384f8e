// SPDX-License-Identifier: MIT
#include "service/RoomRelay.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <utility>

namespace vorel::service {

namespace {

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
    if (entry.kind == RoomEntry::Kind::Stroke)
        entry.fields.insert(QStringLiteral("index"), double(_nextStrokeIndex++));
    else if (entry.kind == RoomEntry::Kind::Join)
        entry.fields.insert(QStringLiteral("member"), _nextMember++);
    if (onEntry)
        onEntry(entry);
}

void LocalRoomRelay::raiseNextStrokeIndex(qint64 next) {
    _nextStrokeIndex = std::max(_nextStrokeIndex, next);
}

} // namespace vorel::service
