#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update-check tests. It runs on the test's
// thread (the test spins the event loop while a check runs), answers GET requests from a
// table of routes and records the paths asked for. A route closes its connection after
// the answer, or keeps it open for the next request. Requests are bounded: headers of at
// most 16 KB, at most 64 connections.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

struct Route
{
    enum Behaviour {
        Normal,     // status, headers, body, close
        NoLength,   // body without a Content-Length, ended by closing
        Silent,     // accepts and never answers
        Stalls,     // headers and a few bytes, then nothing
        Redirect,   // `status` (a 3xx) to `location`; none when it is empty
        CutShort,   // announces the body and sends half of it
        Chunked,    // the body in chunks, without a Content-Length
    };
    Route(int status = 200, const QByteArray &body = {}, Behaviour behaviour = Normal, const QByteArray &location = {})
        : status(status), body(body), behaviour(behaviour), location(location)
    {
    }
    int status;
    QByteArray body;
    Behaviour behaviour;
    QByteArray location;
    int holdUntil = 0;            // answer only once this many requests for the path have come
    QByteArray headers;           // more header lines, each ending in "\r\n"
    bool keepAlive = false;       // "Connection: keep-alive", and the connection stays open
    QByteArray transferCodings;   // named in Transfer-Encoding: before "chunked" (Chunked), alone (NoLength)

    Route withHeaders(const QByteArray &lines) const
    {
        Route r = *this;
        r.headers += lines;
        return r;
    }
    Route keptAlive() const
    {
        Route r = *this;
        r.keepAlive = true;
        return r;
    }
    Route withTransferCodings(const QByteArray &codings) const
    {
        Route r = *this;
        r.transferCodings = codings;
        return r;
    }
};

class TestHttpServer
{
public:
    TestHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }
    ~TestHttpServer() { stop(); }

    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    void stop()
    {
        m_server.close();
        for (const QPointer<QTcpSocket> &s : m_sockets)
            if (s)
                s->abort();
        m_sockets.clear();
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port()) + path;
    }

    void route(const QString &path, const Route &r) { m_routes.insert(path, r); }
    // The paths asked for, in order of arrival.
    QStringList requests() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            if (++m_connections > 64) {
                s->abort();
                s->deleteLater();
                continue;
            }
            m_sockets << s;
            auto *buffer = new QByteArray;
            auto *done = new bool(false);   // a closing answer went out: no further request
            QObject::connect(s, &QObject::destroyed, [buffer, done] {
                delete buffer;
                delete done;
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, done] {
                if (*done)
                    return;
                buffer->append(s->readAll());
                for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0 && !*done;
                     end = buffer->indexOf("\r\n\r\n")) {
                    const QByteArray request = buffer->left(end);
                    buffer->remove(0, end + 4);
                    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
                    const QString path = line.size() >= 2 ? QString::fromLatin1(line.at(1)).mid(1) : QString();
                    m_requests << path;
                    const Route r = m_routes.value(path, Route{404, "not here"});
                    *done = !r.keepAlive;
                    m_waiting[path] << s;
                    if (m_requests.count(path) < r.holdUntil)
                        continue;
                    for (const QPointer<QTcpSocket> &w : std::as_const(m_waiting[path]))
                        if (w)
                            answer(w, r);
                    m_waiting.remove(path);
                }
                if (buffer->size() > 16 * 1024)
                    s->abort();
            });
        }
    }

    static void answer(QTcpSocket *s, const Route &r)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status)
                          + " X\r\nConnection: " + (r.keepAlive ? "keep-alive" : "close") + "\r\n" + r.headers;
        const QByteArray coded = r.transferCodings.isEmpty() ? QByteArray()
                                                             : "Transfer-Encoding: " + r.transferCodings + "\r\n";
        switch (r.behaviour) {
        case Route::Silent: return;
        case Route::Stalls:
            s->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body.left(10));
            return;
        case Route::Redirect:
            s->write(head + "Content-Length: 0\r\n"
                     + (r.location.isEmpty() ? QByteArray() : "Location: " + r.location + "\r\n") + "\r\n");
            break;
        case Route::CutShort:
            s->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n"
                     + r.body.left(r.body.size() / 2));
            break;
        case Route::NoLength: s->write(head + coded + "\r\n" + r.body); break;
        case Route::Chunked: {
            QByteArray chunks;
            const qsizetype size = r.body.size() / 3 + 1;   // three chunks
            for (qsizetype at = 0; at < r.body.size(); at += size) {
                const QByteArray chunk = r.body.mid(at, size);
                chunks += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            const QByteArray codings = r.transferCodings.isEmpty() ? "chunked" : r.transferCodings + ", chunked";
            s->write(head + "Transfer-Encoding: " + codings + "\r\n\r\n" + chunks + "0\r\n\r\n");
            break;
        }
        case Route::Normal:
            s->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body);
            break;
        }
        if (!r.keepAlive)
            s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, QList<QPointer<QTcpSocket>>> m_waiting;
    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_requests;
    int m_connections = 0;
};
