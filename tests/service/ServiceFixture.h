// SPDX-License-Identifier: MIT
#pragma once

#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vorel::test {

// A whole service in-process on free loopback ports, with an open room and a keyword room.
// Tests that need exact time install virtual time before they start the service.
class ServiceFixture : public ::testing::Test {
protected:
    static constexpr const char* KEYWORD = "ume to sakura";
    static constexpr const char* KICK_PASSWORD = "kick-test-password";

    void startService(service::ServiceOptions options = {});

    quint16 roomPort() const { return service->roomPort(); }
    QString hubUrl(const QString& path) const;

    std::optional<VirtualTime> virtualTime;
    std::unique_ptr<service::DrawingService> service;
    service::RoomRecord openRoom;
    service::RoomRecord keywordRoom;
};

} // namespace vorel::test
