// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::test {

// A tiny HTTP server on 127.0.0.1 for tests. It records every request byte for byte and answers
// with whatever raw bytes the test's responder returns (so it can also answer wrongly), then
// closes the connection. A responder that returns NO_ANSWER leaves the connection open and
// silent, as a stalled server does.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray head; // request line and header lines, up to the empty line
        QByteArray requestLine;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    using Responder = std::function<QByteArray(const Request&)>;
    static inline const QByteArray NO_ANSWER;

    explicit LoopbackHttpServer(Responder responder);
    ~LoopbackHttpServer();

    QUrl url(const QString& pathAndQuery) const;
    const std::vector<Request>& requests() const { return _requests; }

    // A complete answer with a Content-Length.
    static QByteArray answer(int status, const QByteArray& body, const QByteArray& extraHeaders = {});

private:
    void serve(QTcpSocket* socket, const std::shared_ptr<QByteArray>& buffer);

    Responder _responder;
    std::unique_ptr<QTcpServer> _server;
    std::vector<Request> _requests;
};

} // namespace vorel::test
