// SPDX-License-Identifier: MIT
#include "service/DrawingService.h"

#include "service/HubServer.h"
#include "service/RoomDirectory.h"
#include "service/RoomServer.h"

namespace vorel::service {

DrawingService::DrawingService(const ServiceOptions& options)
    : _options(options),
      _database(std::make_shared<ServiceDatabase>(options.databasePath, options.secretCost)),
      _recorder(std::make_shared<RoundRecorder>(_database, options.recording)),
      _redis(options.redis.enabled() ? std::make_shared<RedisNode>(options.redis) : nullptr),
      _rooms(std::make_unique<RoomDirectory>(_database, _recorder, options.limits, _redis)),
      _roomServer(std::make_unique<RoomServer>(*_rooms, options.limits, options.trustedProxies)),
      _hub(std::make_unique<HubServer>(_database, *_rooms, options.limits, options.http,
                                       options.trustedProxies)),
      _rendezvous(std::make_unique<RendezvousServer>(options.rendezvous)) {
    // With Redis every node may have a room's members, and the first to have them goes on
    // with its stored round; the others find it in the room's order.
    if (_redis)
        _rooms->resumeStoredRoundsOnFirstUse();
    else
        _rooms->resumeStoredRounds();
}

DrawingService::~DrawingService() {
    // Clients leave their rooms before the rooms go; what the rooms queued is written last.
    _roomServer.reset();
    _hub.reset();
    _rooms.reset();
    _redis.reset();
}

int DrawingService::httpConnectionCount() const {
    return _hub->connectionCount();
}

void DrawingService::start() {
    _httpPort = _hub->listen(_options.bindAddress, _options.httpPort);
    _roomPort = _roomServer->listen(_options.bindAddress, _options.roomPort);
    _rendezvousPort = _rendezvous->listen(_options.bindAddress, _options.rendezvousPort);
}

} // namespace vorel::service
