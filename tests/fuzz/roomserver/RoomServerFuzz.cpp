// SPDX-License-Identifier: MIT
// Client bytes, cut into reads at positions taken from the input, go into a joined member's frame
// reader and on through the dispatcher into its room. Whatever they hold, the service stays up,
// writes only whole signed lines to the members, and the room is left with the member who stayed.
#include "platform/time/VirtualScheduler.h"
#include "service/Room.h"
#include "service/RoomConnection.h"
#include "service/RoomDirectory.h"
#include "service/RoundRecorder.h"
#include "service/ServiceDatabase.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace vorel;
using namespace vorel::service;

namespace {

struct Harness {
    Harness() { platform::Scheduler::setCurrent(&scheduler); }
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[1] = {name};
    // Never destroyed: at exit, Qt's own globals (the database drivers) may already be gone.
    QCoreApplication* app = new QCoreApplication(argc, argv);
    platform::VirtualScheduler scheduler;
};

Harness& harness() {
    static Harness* instance = new Harness;
    return *instance;
}

// Every line a member is sent must be one signed message ending in CR LF. The member takes
// everything at once.
qint64 checkLine(const QByteArray& line) {
    if (!line.endsWith("\r\n"))
        std::abort();
    const VorelData message = VorelData::fromJsonText(QByteArrayView(line).chopped(2));
    if (!message.hasValidSign())
        std::abort();
    return 0;
}

std::shared_ptr<RoomConnection> member(RoomDirectory& directory, const RoomRecord& room, quint64 id,
                                       const RoomLimits& limits) {
    auto connection = std::make_shared<RoomConnection>(id, limits);
    connection->onWrite = checkLine;
    connection->onMessage = [&directory](RoomConnection& from, const VorelData& message) {
        directory.dispatch(from, message);
    };
    connection->start();
    VorelData join =
        VorelData::create(QStringLiteral("join"), QJsonObject{{"roomName", room.id + "_" + room.roomKey}});
    join.updateSign();
    connection->receive(join.frame());
    return connection;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    Harness& h = harness();
    RoomLimits limits;
    limits.maxRoundLogBytes = 1 << 20;
    // A database of its own for every input, so recorded rounds do not pile up over a run; the
    // kick password is hashed at the cheapest cost, so inputs are not spent hashing.
    const auto database =
        std::make_shared<ServiceDatabase>(QStringLiteral(":memory:"), SecretHashCost::cheapest());
    const RoomRecord room =
        database->createRoom({QStringLiteral("1"), QStringLiteral("Fuzz"), {}, QStringLiteral("pw"), 1, 1});
    const auto recorder = std::make_shared<RoundRecorder>(database, RecordingOptions());
    RoomDirectory directory(database, recorder, limits);
    const auto watcher = member(directory, room, 1, limits);
    const auto client = member(directory, room, 2, limits);

    const qsizetype readSize = 1 + bytes[0] % 64;
    const QByteArrayView stream(reinterpret_cast<const char*>(bytes) + 1, static_cast<qsizetype>(size - 1));
    for (qsizetype at = 0; at < stream.size(); at += readSize)
        client->receive(stream.sliced(at, std::min(readSize, stream.size() - at)));
    // Round ends and the time updates run on whatever the input left in the room.
    h.scheduler.advance(61'000);
    client->dropped();
    // The input may have kicked the watcher with the room's password.
    if (directory.room(room.id)->memberCount() != (watcher->closed() ? 0 : 1))
        std::abort();
    watcher->dropped();
    return 0;
}
