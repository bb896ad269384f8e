// SPDX-License-Identifier: MIT
#include "tests/service/ServiceFixture.h"

namespace vorel::test {

void ServiceFixture::startService(service::ServiceOptions options) {
    // Keyword checks the way the service makes them, at the cost that keeps tests quick.
    options.secretCost = service::SecretHashCost::cheapest();
    service = std::make_unique<service::DrawingService>(options);
    if (!service->database().room(QStringLiteral("7"))) {
        openRoom = service->database().createRoom({"7", "Open", {}, KICK_PASSWORD, 1, 1.5});
        keywordRoom = service->database().createRoom({"room_8", "Closed", KEYWORD, {}, 30, 1});
    }
    service->start();
}

QString ServiceFixture::hubUrl(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(service->httpPort()).arg(path);
}

} // namespace vorel::test
