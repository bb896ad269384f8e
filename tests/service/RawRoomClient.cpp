// SPDX-License-Identifier: MIT
#include "tests/service/RawRoomClient.h"

#include "tests/support/TestSupport.h"

namespace vorel::test {

// Plays one room member over a real socket. Incoming bytes go through the line reader, whose
// callback appends each message to one list, and the queries and waits search that list. The
// callback is set before connecting, so no early line is missed.
RawRoomClient::RawRoomClient(quint16 port, const QHostAddress& from, const QHostAddress& to)
    : _socket(std::make_unique<QTcpSocket>()) {
    _reader.onMessage = [this](const VorelData& message) { _received.push_back(message); };
    QObject::connect(_socket.get(), &QTcpSocket::readyRead, _socket.get(),
                     [this] { _reader.append(_socket->readAll()); });
    _socket->bind(from);
    _socket->connectToHost(to, port);
    // A refused client may be closed again before the wait looks.
    waitUntil([this] { return connected() || _socket->state() == QAbstractSocket::UnconnectedState; });
}

bool RawRoomClient::waitClosed() {
    return waitUntil([this] { return _socket->state() == QAbstractSocket::UnconnectedState; });
}

void RawRoomClient::send(const QString& code, std::optional<QJsonObject> request,
                         std::optional<QString> data) {
    VorelData message = VorelData::create(code, std::move(request), std::move(data));
    // The sign must be set before frame() turns the message into bytes.
    message.updateSign();
    writeRaw(message.frame());
}

void RawRoomClient::writeRaw(const QByteArray& bytes) {
    _socket->write(bytes);
    _socket->flush();
}

bool RawRoomClient::join(const QString& roomId, const QString& roomKey) {
    send(QStringLiteral("join"), QJsonObject{{"roomName", roomId + "_" + roomKey}, {"maxTime", 10}});
    // A connection closed unanswered (a proxy whose node is gone) is an answer too.
    waitUntil([this] {
        return !received("roomAccept").empty() || !received("roomRejected").empty() ||
               _socket->state() == QAbstractSocket::UnconnectedState;
    });
    // The list is not emptied by join, so a second join needs clear() first or it finds the
    // earlier answer.
    return !received("roomAccept").empty();
}

bool RawRoomClient::joinAs(const QString& roomId, const QString& roomKey, const QString& name,
                           const QString& sid) {
    if (!join(roomId, roomKey) || !waitFor(QStringLiteral("roomUserInfo")))
        return false;
    // The answer starts as a copy of the service's own request, so members other than the two
    // replaced here go back unchanged.
    QJsonObject reply = *received(QStringLiteral("roomUserInfo")).front().request;
    reply.insert("userScreenName", name);
    reply.insert("sid", sid);
    send(QStringLiteral("roomUserInfo"), reply);
    return true;
}

bool RawRoomClient::waitFor(const QString& code, int count) {
    // Counts everything since the last clear(), not only new arrivals: after three strokes,
    // waiting for one more takes a count of 4.
    return waitUntil([&] { return static_cast<int>(received(code).size()) >= count; });
}

QStringList RawRoomClient::roundLines() const {
    QStringList lines;
    // Chat and member notices are left out, so two clients that joined at different times can be
    // compared.
    for (const VorelData& message : _received)
        if (message.code == QLatin1String("roomDrawData") || message.code == QLatin1String("roomRemoveList"))
            lines << QString::fromUtf8(message.toJsonText());
    return lines;
}

std::vector<VorelData> RawRoomClient::received(const QString& code) const {
    std::vector<VorelData> matching;
    for (const VorelData& message : _received)
        if (message.code == code)
            matching.push_back(message);
    return matching;
}

} // namespace vorel::test
