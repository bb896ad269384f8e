// SPDX-License-Identifier: MIT
#include "tests/platform/net/LoopbackHttpServer.h"

#include <QTcpSocket>

#include <stdexcept>

namespace vorel::test {

// Listens on a free loopback port and turns each complete request into a Request record and at
// most one raw reply. The newConnection slot gives each socket a buffer of its own, readyRead
// feeds serve(), and serve() returns early until head and body are both there. Everything is
// driven by Qt signals, so the thread that owns the server has to keep processing events.
LoopbackHttpServer::LoopbackHttpServer(Responder responder)
    : _responder(std::move(responder)), _server(std::make_unique<QTcpServer>()) {
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    QObject::connect(_server.get(), &QTcpServer::newConnection, _server.get(), [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket, buffer] { serve(socket, buffer); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server->serverPort()).arg(pathAndQuery));
}

QByteArray LoopbackHttpServer::answer(int status, const QByteArray& body, const QByteArray& extraHeaders) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Status\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

void LoopbackHttpServer::serve(QTcpSocket* socket, const std::shared_ptr<QByteArray>& buffer) {
    *buffer += socket->readAll();
    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    request.head = buffer->left(headEnd);
    const QList<QByteArray> lines = request.head.split('\n');
    request.requestLine = lines.first().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The separator takes 4 bytes: with headEnd 50 and Content-Length 10, nothing more happens
    // until 64 bytes are buffered, and the next readyRead tries again.
    if (buffer->size() < headEnd + 4 + length)
        return;
    request.body = buffer->mid(headEnd + 4, length);
    // Emptied so that more bytes on a connection left open do not record this request twice.
    buffer->clear();
    _requests.push_back(request);
    const QByteArray answer = _responder(request);
    // Only a null array means silence; an empty, non-null one still reaches the close below.
    if (answer.isNull())
        return;
    socket->write(answer);
    // Closes after the pending bytes are written, so the answer is not cut short.
    socket->disconnectFromHost();
}

} // namespace vorel::test
