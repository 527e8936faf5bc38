#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update-check tests. It runs on the test's
// thread (the test spins the event loop while a check runs), answers GET requests from a
// table of routes and records the paths asked for. Requests are bounded: headers of at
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
    int holdUntil = 0;    // answer only once this many requests for the path have come
    QByteArray headers;   // more header lines, each ending in "\r\n"

    Route withHeaders(const QByteArray &lines) const
    {
        Route r = *this;
        r.headers += lines;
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
            auto *buffer = new QByteArray("");   // null once the request has been read
            QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                if (buffer->isNull())
                    return;   // one request per connection
                buffer->append(s->readAll());
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer->size() > 16 * 1024)
                        s->abort();
                    return;
                }
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                *buffer = QByteArray();
                const QString path = line.size() >= 2 ? QString::fromLatin1(line.at(1)).mid(1) : QString();
                m_requests << path;
                m_waiting[path] << s;
                const Route r = m_routes.value(path, Route{404, "not here"});
                if (m_requests.count(path) < r.holdUntil)
                    return;
                for (const QPointer<QTcpSocket> &w : std::as_const(m_waiting[path]))
                    if (w)
                        answer(w, r);
                m_waiting.remove(path);
            });
        }
    }

    static void answer(QTcpSocket *s, const Route &r)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n" + r.headers;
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
        case Route::NoLength: s->write(head + "\r\n" + r.body); break;
        case Route::Chunked: {
            QByteArray chunks;
            const qsizetype size = r.body.size() / 3 + 1;   // three chunks
            for (qsizetype at = 0; at < r.body.size(); at += size) {
                const QByteArray chunk = r.body.mid(at, size);
                chunks += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            s->write(head + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n");
            break;
        }
        case Route::Normal:
            s->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body);
            break;
        }
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, QList<QPointer<QTcpSocket>>> m_waiting;
    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_requests;
    int m_connections = 0;
};
