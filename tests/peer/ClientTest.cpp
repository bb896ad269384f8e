// SPDX-License-Identifier: MIT
#include "peer/Client.h"
#include "platform/peer/PeerStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

using platform::Amf3Value;
using platform::PeerStream;

// Drives a partner's outgoing queue on a virtual clock, with no network behind it. Entries gather
// in the send queue and leave as one batch when the batch timer fires and a sending stream is set;
// while sending is switched off they collect in a separate held list. An entry is a flat list
// whose first element is the handler name and the rest its arguments, so the names alone are
// enough to compare order.
QStringList handlerNames(const std::vector<Client::Entry>& entries) {
    QStringList names;
    for (const Client::Entry& entry : entries)
        names.append(entry.front().toString());
    return names;
}

// A sending stream of a partner that has gone: the client hands it the batch all the same.
std::shared_ptr<PeerStream> detachedStream() {
    // The empty weak pointer stands for the lost connection; "partner" is the name the client
    // later takes as its id.
    return std::make_shared<PeerStream>(std::weak_ptr<platform::PeerCore>(),
                                        PeerStream::Kind::DirectSubscriber, QString(),
                                        QStringLiteral("partner"));
}

TEST(Client, EntriesOfOneFrameLeaveTogetherOnceThereIsASender) {
    // The clock comes before the client, so the client is made while it exists and destroyed
    // first.
    test::VirtualTime time;
    const auto client = std::make_shared<Client>(std::weak_ptr<RTMFP>());
    client->addSendDataPackage(QStringLiteral("a"), {Amf3Value::integer(1)});
    time->advance(10);
    client->addSendDataPackage(QStringLiteral("b"), {});
    client->addSendDataPackage(QStringLiteral("c"), {QStringLiteral("x"), Amf3Value::boolean(true)});
    EXPECT_EQ(handlerNames(client->sendQueue()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(client->sendQueue()[2],
              (Client::Entry{QStringLiteral("c"), QStringLiteral("x"), Amf3Value::boolean(true)}));

    // Without a sending stream the batch waits, a frame at a time.
    time->advance(100);
    EXPECT_EQ(client->sendQueue().size(), 3u);

    client->setSenderStream(detachedStream());
    EXPECT_EQ(client->id, QStringLiteral("partner"));
    EXPECT_EQ(client->commandClient.peerID, QStringLiteral("partner"));
    // A full delay covers whatever is left of the frame that was running when the stream arrived.
    time->advance(Client::BATCH_DELAY);
    EXPECT_TRUE(client->sendQueue().empty());

    // A new entry starts a new batch, which leaves one frame after it.
    client->addSendDataPackage(QStringLiteral("d"), {});
    // One millisecond short of the delay the entry must still be there; the next millisecond sends
    // it.
    time->advance(Client::BATCH_DELAY - 1);
    EXPECT_EQ(client->sendQueue().size(), 1u);
    time->advance(1);
    EXPECT_TRUE(client->sendQueue().empty());
}

TEST(Client, HeldEntriesJoinTheQueueInOrderWhenSendingResumes) {
    test::VirtualTime time;
    const auto client = std::make_shared<Client>(std::weak_ptr<RTMFP>());
    client->addSendDataPackage(QStringLiteral("first"), {});
    // Switching off affects later entries; "first" is already queued and stays there.
    client->setDataSendingEnable(false);
    client->addSendDataPackage(QStringLiteral("held1"), {});
    client->addSendDataPackage(QStringLiteral("held2"), {});
    EXPECT_EQ(handlerNames(client->sendQueue()), (QStringList{"first"}));
    EXPECT_EQ(handlerNames(client->heldEntries()), (QStringList{"held1", "held2"}));

    // The held entries go behind "first", so the order of the calls survives the pause.
    client->setDataSendingEnable(true);
    EXPECT_TRUE(client->heldEntries().empty());
    EXPECT_EQ(handlerNames(client->sendQueue()), (QStringList{"first", "held1", "held2"}));
}

TEST(Client, CloseStopsTheBatchAndReportsOnce) {
    test::VirtualTime time;
    const auto client = std::make_shared<Client>(std::weak_ptr<RTMFP>());
    int closed = 0;
    client->onClientClosed = [&] { ++closed; };
    client->addSendDataPackage(QStringLiteral("a"), {});
    // Counted after the entry has started the batch timer, so closing must bring the number down
    // by exactly one.
    const std::size_t pending = time->pendingTimers();
    client->close();
    EXPECT_EQ(time->pendingTimers(), pending - 1);
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace vorel
