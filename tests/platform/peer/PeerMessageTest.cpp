// SPDX-License-Identifier: MIT
#include "platform/peer/PeerMessage.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using vorel::platform::Amf3Value;
using vorel::platform::PeerMessage;

// Checks the byte form of PeerMessage from three sides: every type survives encode and decode, the
// stored seed files still decode, and damaged or oversized input is refused. The refused inputs
// are mostly made by altering a message that encode has just written, so each one differs from a
// good message in a known way.
TEST(PeerMessage, EveryTypeRoundTrips) {
    const QString group(64, QLatin1Char('c'));
    // The cast walks the enum's values from 0 to Deny, so a type placed after Deny would not be
    // covered.
    for (int type = 0; type <= static_cast<int>(PeerMessage::Type::Deny); ++type) {
        PeerMessage message(static_cast<PeerMessage::Type>(type), group);
        message.id = QStringLiteral("id");
        message.name = QStringLiteral("name");
        message.address = QStringLiteral("address");
        message.handler = QStringLiteral("mediaInfo");
        message.body = Amf3Value("body");
        message.arguments = {Amf3Value::integer(2), Amf3Value("x")};
        message.first = 3;
        // 2^53 - 1, the top of the range in which a double holds every integer exactly.
        message.last = 9007199254740991;
        message.requestID = 11;
        message.index = 12;
        const QByteArray bytes = message.encode();
        const auto decoded = PeerMessage::decode(bytes);
        ASSERT_TRUE(decoded) << type;
        EXPECT_EQ(decoded->type, message.type);
        // Encoding again compares whatever fields encode writes, with no need for an equality
        // operator on the message.
        EXPECT_EQ(decoded->encode(), bytes) << type;
    }
}

TEST(PeerMessage, SeedCorpusDecodes) {
    const QDir corpus(vorel::test::sourcePath(QStringLiteral("tests/fuzz/peermessage/corpus")));
    const QStringList seeds = corpus.entryList(QDir::Files);
    // An empty folder would let the loop below pass without decoding anything.
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(PeerMessage::decode(file.readAll())) << seed.toStdString();
    }
}

TEST(PeerMessage, RefusesWhatItDidNotWrite) {
    PeerMessage have(PeerMessage::Type::Have, QString(64, QLatin1Char('c')));
    have.first = 1;
    have.last = 2;
    const QByteArray good = have.encode();
    PeerMessage post(PeerMessage::Type::Post, QString(64, QLatin1Char('c')));
    // One character over the limit. encode still writes it, so the refusal is decode's to make.
    post.id = QString(PeerMessage::MAX_TEXT + 1, QLatin1Char('x'));
    const QByteArray longText = post.encode();
    QByteArray fractional = good;
    // The range's last index as the double 2.5.
    fractional.replace(QByteArray("\x03l\x04\x02", 4),
                       QByteArray("\x03l\x05\x40\x04\x00\x00\x00\x00\x00\x00", 11));
    // If the replaced bytes were not found, the copy would equal the good message and the refusal
    // below would test nothing.
    ASSERT_NE(fractional, good);
    for (const QByteArray& bad : {QByteArray(), good.left(good.size() - 1), good + QByteArray("\x01", 1),
                                  QByteArray("\x06\x05hb"), longText, fractional})
        EXPECT_FALSE(PeerMessage::decode(bad)) << bad.toHex().toStdString();
}
