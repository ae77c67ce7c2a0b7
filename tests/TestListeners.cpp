#include "listeners/JoinCode.h"
#include "listeners/ListenerServer.h"
#include "listeners/ListenerShard.h"
#include "listeners/Messages.h"
#include "listeners/Wire.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/support/Phone.h"
#include "tests/support/Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// A frame as a phone sends it, masked with a key of its own.
QByteArray maskedFrame(quint8 opcode, const QByteArray& payload, bool fin = true)
{
    Q_ASSERT(payload.size() < 126);
    const char key[4] = {0x37, char(0xfa), 0x21, 0x3d};
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0) | opcode)).append(char(0x80 | payload.size())).append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

// The server's frames in bytes as they came: opcode and payload each.
QList<QPair<int, QByteArray>> serverFrames(QByteArray bytes)
{
    QList<QPair<int, QByteArray>> frames;
    while (bytes.size() >= 2) {
        qsizetype length = uchar(bytes[1]) & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            length = (qsizetype(uchar(bytes[2])) << 8) | uchar(bytes[3]);
            header = 4;
        }
        if (bytes.size() < header + length)
            break;
        frames.append({uchar(bytes[0]) & 0x0F, bytes.mid(header, length)});
        bytes.remove(0, header + length);
    }
    return frames;
}

// A client on a bare socket: it writes what it is told and reads only when asked to.
struct RawClient {
    QTcpSocket socket;
    explicit RawClient(quint16 port, const QHostAddress& from = {})
    {
        if (!from.isNull())
            socket.bind(from);
        socket.setReadBufferSize(4096);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }
    // Upgrades to a WebSocket on /live and follows a language; the server's answers are left unread.
    void follow(quint16 port, const QByteArray& language)
    {
        socket.write("GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray answer; // the server's answer to the upgrade, and nothing after it
        const bool upgraded = QTest::qWaitFor(
            [&] {
                while (socket.bytesAvailable() > 0 && !answer.contains("\r\n\r\n"))
                    answer += socket.read(1);
                return answer.contains("\r\n\r\n");
            },
            5000);
        QVERIFY(upgraded && answer.startsWith("HTTP/1.1 101"));
        const QByteArray hello = "{\"language\":\"" + language + "\",\"after\":-1}";
        QByteArray frame;
        frame.append(char(0x81)).append(char(0x80 | hello.size())).append(4, '\0'); // a zero mask
        socket.write(frame + hello);
        socket.flush();
    }
    // Asks for the WebSocket at /live with further header lines; the answer head as far as it came.
    QByteArray upgrade(const QByteArray& extra = {})
    {
        return ask("GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(socket.peerPort()) +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                   extra + "\r\n");
    }
    // Everything the server sends until it closes or ms pass.
    QByteArray readUntilClosed(int ms = 5000)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        return got + socket.readAll();
    }
    // Sends bytes and waits for the server's answer head (or its close); the answer as far as it came.
    QByteArray ask(const QByteArray& bytes, int ms = 5000)
    {
        socket.write(bytes);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        return answer;
    }
    // Ends the connection with a reset, as a phone that loses its network does.
    void reset()
    {
        const linger now{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket.abort();
    }
    bool closedByServer(int ms = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
    }
};

} // namespace

// The listeners' server on the loopback: its page and headers, what it refuses, and captions in order with
// a resume point.
class TestListeners : public QObject {
    Q_OBJECT

    ListenerServer server;
    QNetworkAccessManager net;

    QNetworkReply* ask(const QByteArray& method, const QString& path)
    {
        QNetworkReply* reply = net.sendCustomRequest(
            QNetworkRequest(QUrl(u("http://127.0.0.1:%1%2").arg(server.port()).arg(path))), method);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
            qWarning("no answer to %s %s", method.constData(), qPrintable(path));
        return reply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString problem;
        QVERIFY2(server.start(QHostAddress::LocalHost, 0, &problem), qPrintable(problem));
        server.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")},
                             {u("Portuguese"), u("pt"), u("Portugués"), u("Portuguese")},
                             {u("Original"), u("es"), u("Español"), u("Spanish")}});
    }

    // A caption's two frames: the message as JSON writes it, and the same with "before": true for the past.
    void captionFramesAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("revision");
        QTest::newRow("plain") << u("God is faithful.") << 0;
        QTest::newRow("quotes and lines, corrected") << u("He said \"amen\"\nand went.") << 3;
        QTest::newRow("other scripts") << u("神是信实的 — الله") << 1;
    }
    void captionFramesAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(int, revision);
        QJsonObject message{{u("type"), u("caption")}, {u("language"), u("English")}, {u("n"), 7}, {u("text"), text}};
        if (revision > 0)
            message[u("revision")] = revision;
        const auto frame = [](const QJsonObject& object) {
            return wire::serverFrame(wire::Text, QJsonDocument(object).toJson(QJsonDocument::Compact));
        };
        const CaptionFrames frames = captionFrames(u("English"), 7, text, revision);
        QCOMPARE(frames.live, frame(message));
        message[u("before")] = true;
        QCOMPARE(frames.before, frame(message));
    }

    void pageAndHeaders()
    {
        std::unique_ptr<QNetworkReply> page(ask("GET", u("/")));
        QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(page->readAll().contains("src=\"page.js\""));
        QVERIFY(page->rawHeader("Content-Security-Policy").startsWith("default-src 'self'"));
        QCOMPARE(page->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(page->rawHeader("Referrer-Policy"), QByteArray("no-referrer"));
        std::unique_ptr<QNetworkReply> languages(ask("GET", u("/languages")));
        const QJsonArray offered = QJsonDocument::fromJson(languages->readAll()).array();
        QCOMPARE(offered.size(), 3);
        QCOMPARE(offered[1].toObject(), (QJsonObject{{u("id"), u("Portuguese")},
                                                     {u("code"), u("pt")},
                                                     {u("es"), u("Portugués")},
                                                     {u("en"), u("Portuguese")}}));
        for (const char* path : {"/live.js", "/page.css", "/overlay", "/overlay.js", "/overlay.css"}) {
            std::unique_ptr<QNetworkReply> file(ask("GET", QString::fromLatin1(path)));
            QVERIFY2(file->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200, path);
        }
    }

    // Fixed routes, GET only: anything else is refused, and no path reaches a file.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("POST") << QByteArray("POST") << u("/") << 405;
        QTest::newRow("DELETE") << QByteArray("DELETE") << u("/page.js") << 405;
        QTest::newRow("unknown path") << QByteArray("GET") << u("/settings") << 404;
        QTest::newRow("traversal") << QByteArray("GET") << u("/%2e%2e/%2e%2e/etc/passwd") << 404;
        QTest::newRow("a file of the program") << QByteArray("GET") << u("/listeners/index.html") << 404;
        QTest::newRow("the live path without an upgrade") << QByteArray("GET") << u("/live") << 400;
    }
    void refused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        std::unique_ptr<QNetworkReply> reply(ask(method, path));
        QTEST(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), "status");
        QVERIFY(!reply->readAll().contains("root:"));
        for (const char* header :
             {"Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy", "Cache-Control"})
            QVERIFY2(reply->hasRawHeader(header), header);
    }

    // A phone gets its language's captions after its resume point, then the new ones; after a drop it
    // comes back with the last it had and gets exactly the ones it missed.
    void captionsInOrderWithResume()
    {
        server.clear();
        for (int k = 0; k < 3; ++k) {
            server.publish({u("English"), k, u("EN %1").arg(k), 1.0});
            server.publish({u("Portuguese"), k, u("PT %1").arg(k), 1.0});
        }
        auto phone = std::make_unique<Phone>(server.port());
        QVERIFY(phone->follow(u("English"), 0));
        QTRY_COMPARE(phone->numbers, (QList<int>{1, 2}));
        QTRY_COMPARE(server.listeners().value(u("English")), 1);
        server.publish({u("English"), 3, u("<b>EN 3</b>"), 1.0});
        QTRY_COMPARE(phone->numbers, (QList<int>{1, 2, 3}));
        QCOMPARE(phone->texts.last(), u("<b>EN 3</b>")); // as text: the page inserts it as text too
        const double run = phone->run;
        phone.reset(); // the phone sleeps
        QTRY_COMPARE(server.listeners().value(u("English")), 0);
        server.publish({u("English"), 5, u("EN 5"), 1.0}); // 4 was skipped in English
        server.publish({u("English"), 6, u("EN 6"), 1.0});
        Phone back(server.port());
        QTRY_COMPARE(back.run, run);
        QVERIFY(back.follow(u("English"), 3));
        QTRY_COMPARE(back.numbers, (QList<int>{5, 6}));
        QTest::qWait(100);
        QCOMPARE(back.numbers, (QList<int>{5, 6})); // no duplicates, nothing of Portuguese
    }

    // Clients that are not phones are let go, and the others go on.
    void hostileClients()
    {
        Phone good(server.port());
        QVERIFY(good.follow(u("Portuguese"), 100));
        Phone wrongPath(server.port(), u("/other"));
        QTRY_COMPARE(wrongPath.socket.state(), QAbstractSocket::UnconnectedState);
        Phone flood(server.port());
        QVERIFY(flood.follow(u("English"), 0));
        for (int i = 0; i < 40; ++i)
            flood.socket.sendTextMessage(u("{\"language\":\"Portuguese\",\"after\":0}"));
        QTRY_COMPARE(flood.socket.state(), QAbstractSocket::UnconnectedState);
        Phone binary(server.port());
        QVERIFY(binary.follow(u("English"), 100));
        binary.socket.sendBinaryMessage("x");
        QTRY_COMPARE(binary.socket.state(), QAbstractSocket::UnconnectedState);
        Phone huge(server.port());
        QVERIFY(huge.follow(u("English"), 100));
        huge.socket.sendTextMessage(QString(4096, u'x'));
        QTRY_COMPARE(huge.socket.state(), QAbstractSocket::UnconnectedState);
        server.publish({u("Portuguese"), 101, u("PT 101"), 1.0});
        RawClient upgrade(server.port()); // a WebSocket upgrade without its key
        upgrade.socket.write("GET /live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        QVERIFY(upgrade.closedByServer());
        RawClient hugeHead(server.port());
        hugeHead.socket.write("GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(20000, 'a'));
        QVERIFY(hugeHead.closedByServer());
        RawClient neverReads(server.port());
        neverReads.follow(server.port(), "Portuguese");
        QTRY_COMPARE(server.listeners().value(u("Portuguese")), 2);
        // Past what the system buffers for it, its queue grows until it is let go.
        for (int k = 200; k < 5200 && server.listeners().value(u("Portuguese")) == 2; ++k) {
            server.publish({u("Portuguese"), k, QString(4000, u'p'), 1.0});
            if (k % 50 == 0)
                QTest::qWait(20);
        }
        QTRY_COMPARE(server.listeners().value(u("Portuguese")), 1); // let go, and not counted
        server.publish({u("Portuguese"), 5201, u("PT 5201"), 1.0});
        QTRY_COMPARE(good.numbers.value(0), 101);
        QTRY_COMPARE_WITH_TIMEOUT(good.numbers.last(), 5201, 20000);
        for (qsizetype i = 1; i < good.numbers.size(); ++i)
            QVERIFY(good.numbers[i] > good.numbers[i - 1]);
    }

    // A phone that asks for the whole run and resets its connection while the past is being sent to it
    // takes nothing with it, again and again; a good phone goes on meanwhile.
    void resettingPhonesDuringReplay()
    {
        ListenerServer replaying;
        QVERIFY(replaying.start(QHostAddress::LocalHost, 0));
        replaying.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        for (int k = 0; k < 30; ++k)
            replaying.publish({u("English"), k, QString(3000, QLatin1Char('a' + k % 26)), 1.0});
        Phone good(replaying.port());
        QVERIFY(good.follow(u("English"), 29));
        for (int i = 0; i < 200; ++i) {
            RawClient phone(replaying.port());
            phone.follow(replaying.port(), "English");
            if (i % 2)
                QTest::qWait(1);
            phone.reset();
        }
        replaying.publish({u("English"), 30, u("EN 30"), 1.0});
        QTRY_COMPARE(good.numbers, QList<int>{30});
        QTRY_COMPARE(replaying.listeners().value(u("English")), 1);
    }

    // A request head is at most the limit however it arrives: whole in one read, in many lines, as a long
    // address, or never ending after asking for the WebSocket.
    void headsBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("9000 bytes at once")
            << "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(9000, 'a') + "\r\n\r\n";
        QByteArray lines = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 2000; ++i)
            lines += "A:" + QByteArray::number(i % 10) + "\r\n";
        QTest::newRow("2000 header lines") << lines + "\r\n";
        QTest::newRow("100 KB address") << "GET /?" + QByteArray(100'000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("never ends after the upgrade") << "GET /live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                                                         "Connection: Upgrade\r\nX-Pad: " +
                                                             QByteArray(200'000, 'a');
    }
    void headsBounded()
    {
        QFETCH(QByteArray, head);
        RawClient client(server.port());
        const QByteArray answer = client.ask(head);
        QVERIFY2(answer.startsWith("HTTP/1.1 431"), answer.left(40).constData());
        QVERIFY(client.closedByServer());
    }

    // Malformed requests are refused with a 400 and the connection ends.
    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("two lengths") << QByteArray(
            "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n");
        QTest::newRow("a length that is not a number") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n");
        QTest::newRow("a folded line") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n");
        QTest::newRow("space before the colon") << QByteArray("GET / HTTP/1.1\r\nHost : x\r\n\r\n");
        QTest::newRow("not HTTP") << QByteArray("GET / SPDY/3\r\n\r\n");
        QTest::newRow("a control character") << QByteArray("GET / HTTP/1.1\r\nHost: \x01x\r\n\r\n");
        QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: x\n\n");
        QTest::newRow("bare carriage returns") << QByteArray("GET / HTTP/1.1\rHost: x\r\r");
        QTest::newRow("one bare line feed") << QByteArray("GET / HTTP/1.1\r\nHost: x\nX: y\r\n\r\n");
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, request);
        RawClient client(server.port());
        const QByteArray answer = client.ask(request);
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.left(40).constData());
        QVERIFY(answer.contains("X-Content-Type-Options: nosniff"));
        QVERIFY(client.closedByServer());
    }

    // The wall clock stepping (a time server, the operator, a laptop waking) neither drops the connections nor
    // keeps them past their time: every time-out counts on the monotonic clock.
    void wallClockSteps()
    {
        ListenerLimits brief;
        brief.idleMs = 600;
        ListenerServer timed(brief);
        QVERIFY(timed.start(QHostAddress::LocalHost, 0));
        timed.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        Phone phone(timed.port());
        QVERIFY(phone.follow(u("English"), -1));
        QTRY_COMPARE(timed.listeners().value(u("English")), 1);
        RawClient idle(timed.port());
        QVERIFY(idle.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        RawClient trickling(timed.port());
        trickling.socket.write("GET / HTTP/1.1\r\n");
        qint64 stepped = 0;
        const auto step = [&](qint64 ms) {
            stepped += ms;
            Clock::stepWallForTesting(ms);
        };
        const auto stepBack = qScopeGuard([&] { Clock::stepWallForTesting(-stepped); });
        step(3 * 3'600'000);
        QTest::qWait(300);
        QCOMPARE(idle.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(trickling.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(phone.socket.state(), QAbstractSocket::ConnectedState);
        step(-6 * 3'600'000);
        QVERIFY(idle.closedByServer(3000)); // its time, counted as it passed
        QCOMPARE(timed.listeners().value(u("English")), 1);
        step(3 * 3'600'000);
        // The monotonic clock moved on stands for the time passed, with no wait.
        RawClient waiting(timed.port());
        QVERIFY(waiting.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        Clock::advanceMonotonicForTesting(brief.idleMs + 100);
        QVERIFY(waiting.closedByServer(1000));
    }

    // A connection gets its time and no more: idle between requests, trickling a head, or HTTP/1.0.
    void connectionsTimed()
    {
        ListenerLimits brief;
        brief.idleMs = 400;
        brief.headMs = 600;
        ListenerServer timed(brief);
        QVERIFY(timed.start(QHostAddress::LocalHost, 0));
        RawClient idle(timed.port());
        QVERIFY(idle.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(idle.closedByServer(3000));
        QVERIFY(clock.elapsed() >= 300);
        RawClient trickling(timed.port());
        trickling.socket.write("GET / HTTP/1.1\r\n");
        clock.restart();
        bool closed = false;
        for (int i = 0; i < 40 && !closed; ++i) {
            trickling.socket.write("X: y\r\n");
            closed = trickling.closedByServer(100);
        }
        QVERIFY(closed);
        QVERIFY(clock.elapsed() < 2500);
        RawClient old(timed.port());
        QVERIFY(old.ask("GET /page.css HTTP/1.0\r\n\r\n").startsWith("HTTP/1.1 200"));
        QVERIFY(old.closedByServer(300)); // at once, not after the idle time
    }

    // A client that asks for the service's text and never reads it does not hold the connection, nor the text's
    // memory, beyond the idle time.
    void unreadAnswerLetGo()
    {
        ListenerLimits one;
        one.perAddress = 1;
        one.idleMs = 500;
        ListenerServer served(one);
        QVERIFY(served.start(QHostAddress::LocalHost, 0));
        served.setTranscripts({{u("English"), {"run.english.txt", QByteArray(16 << 20, 'x')}}});
        RawClient stuck(served.port());
        stuck.socket.write("GET /transcript?lang=English HTTP/1.1\r\nHost: x\r\n\r\n");
        stuck.socket.flush();
        QTest::qWait(100);
        QVERIFY(RawClient(served.port()).ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 503"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return RawClient(served.port())
                    .ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n")
                    .startsWith("HTTP/1.1 200");
            },
            5000));
    }

    // The share of one address counts every connection, and so does the server's budget; whoever is
    // turned away reads why, in Spanish and English.
    void turnedAwayWithAPage()
    {
        ListenerLimits few;
        few.perAddress = 3;
        few.connections = 5;
        ListenerServer small(few);
        QVERIFY(small.start(QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<RawClient>(small.port()));
            QVERIFY(held.back()->ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        }
        RawClient fourth(small.port());
        QByteArray answer = fourth.ask("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_VERIFY(fourth.socket.state() == QAbstractSocket::UnconnectedState ||
                    (answer += fourth.socket.readAll()).contains("</html>"));
        answer += fourth.socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.left(40).constData());
        QVERIFY(answer.contains("lleno") && answer.contains("full"));
        // From other addresses of the loopback, up to the server's budget.
        std::vector<std::unique_ptr<QTcpSocket>> others;
        QByteArray last;
        for (int i = 0; i < 3; ++i) {
            auto other = std::make_unique<QTcpSocket>();
            other->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i)));
            other->connectToHost(QHostAddress::LocalHost, small.port());
            QVERIFY(other->waitForConnected(3000));
            other->write("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n");
            QTRY_VERIFY((last = other->peek(20)).size() >= 12);
            others.push_back(std::move(other));
        }
        QVERIFY2(last.startsWith("HTTP/1.1 503"), last.constData()); // the sixth of five
        held.clear();
        others.clear();
        // Once they are gone, there is room again.
        QTRY_VERIFY(
            RawClient(small.port()).ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
    }

    // Connections turned away hold few descriptors however many come at once: the program's own files must
    // still open.
    void turnedAwayHoldFewDescriptors()
    {
        ListenerLimits few;
        few.connections = 4;
        ListenerServer small(few);
        QVERIFY(small.start(QHostAddress::LocalHost, 0));
        const auto open = [] { return QDir(u("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const qsizetype before = open();
        std::vector<int> crowd; // they never read, nor close
        for (int i = 0; i < 400; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(small.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                qWarning("a client of the crowd could not connect: %s", std::strerror(errno));
                ::close(s);
                continue;
            }
            crowd.push_back(s);
        }
        QVERIFY(crowd.size() > 300); // many more than the server keeps reading why
        QTest::qWait(300);
        const qsizetype held = open() - before - qsizetype(crowd.size());
        for (int s : crowd)
            ::close(s);
        QVERIFY2(held <= few.connections + ListenerLimits::turnedAwayAtOnce + 4, qPrintable(QString::number(held)));
    }

    // Addresses holding the server full for long do not keep a newcomer out: the longest-held connection of
    // the address holding most makes room.
    void newcomersGetIn()
    {
        ListenerLimits few;
        few.connections = 6;
        few.heldLongMs = 300;
        ListenerServer full(few);
        QVERIFY(full.start(QHostAddress::LocalHost, 0));
        const QHostAddress holder(u("127.0.0.2"));
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 6; ++i) {
            held.push_back(std::make_unique<RawClient>(full.port(), holder));
            QVERIFY(held.back()->upgrade().startsWith("HTTP/1.1 101"));
        }
        QTest::qWait(few.heldLongMs + 300);
        RawClient newcomer(full.port(), QHostAddress(u("127.0.0.3")));
        const QByteArray answer = newcomer.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(40).constData());
        const auto shed = [&] {
            return std::count_if(held.begin(), held.end(), [](const auto& client) {
                client->socket.readAll();
                return client->socket.state() == QAbstractSocket::UnconnectedState;
            });
        };
        QTRY_COMPARE(shed(), 1);
        // The next newcomer makes room the same way, never at the cost of the one before.
        RawClient other(full.port(), QHostAddress(u("127.0.0.4")));
        QVERIFY(other.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        QTRY_COMPARE(shed(), 2);
        QTest::qWait(300);
        QCOMPARE(shed(), 2);
        QCOMPARE(newcomer.socket.state(), QAbstractSocket::ConnectedState);
        // However many come from one address, each takes one only while the holder holds more.
        RawClient same(full.port(), QHostAddress(u("127.0.0.4")));
        QVERIFY(same.ask("GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        QTRY_COMPARE(shed(), 3); // the holder still holds four: it gives one more
    }

    // What thousands of half-sent heads took comes back to the system once they are gone.
    void memoryComesBack()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers keep freed memory on purpose");
#endif
        ListenerServer held;
        QVERIFY(held.start(QHostAddress::LocalHost, 0));
        QTest::qWait(100);
        const long before = residentKb();
        std::vector<int> sockets;
        const QByteArray head = "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(7000, 'a');
        for (int i = 0; i < 1500; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | quint32(2 + i / 20)); // 20 an address
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(held.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QVERIFY(::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0);
            QVERIFY(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
            QCOMPARE(::send(s, head.constData(), size_t(head.size()), 0), ssize_t(head.size()));
            sockets.push_back(s);
        }
        QTRY_VERIFY(residentKb() > before + 8 * 1024); // the server holds what they sent
        for (int s : sockets)
            ::close(s);
        QTRY_VERIFY_WITH_TIMEOUT(residentKb() < before + 3 * 1024, 8000);
    }

    // WebSocket rules a server must keep: a client's frames are masked.
    void unmaskedFramesClose()
    {
        RawClient phone(server.port());
        phone.socket.write("GET /live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QTRY_VERIFY(phone.socket.peek(12) == "HTTP/1.1 101");
        const QByteArray hello = R"({"language":"English","after":-1})";
        phone.socket.write(QByteArray(1, char(0x81)) + char(hello.size()) + hello);
        QByteArray got;
        QTRY_VERIFY((got += phone.socket.readAll()).contains(QByteArray("\x88\x02\x03\xea", 4))); // close, 1002
        QVERIFY(phone.closedByServer());
    }

    // A close frame is answered with the code it sent when that one is valid, else with a protocol error.
    void closeCodes_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("answer");
        QTest::newRow("no code") << QByteArray() << 1000;
        QTest::newRow("normal") << QByteArray("\x03\xe8", 2) << 1000;
        QTest::newRow("an application's, with a reason") << QByteArray("\x0b\xb8"
                                                                       "bye",
                                                                       5)
                                                         << 3000;
        QTest::newRow("one byte") << QByteArray("\x03", 1) << 1002;
        QTest::newRow("999") << QByteArray("\x03\xe7", 2) << 1002;
        QTest::newRow("1005, never sent") << QByteArray("\x03\xed", 2) << 1002;
        QTest::newRow("1016, unassigned") << QByteArray("\x03\xf8", 2) << 1002;
        QTest::newRow("5000") << QByteArray("\x13\x88", 2) << 1002;
        QTest::newRow("a reason not UTF-8") << QByteArray("\x03\xe8\xff\xfe", 4) << 1002;
    }
    void closeCodes()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, answer);
        RawClient phone(server.port());
        QByteArray got = phone.upgrade();
        QVERIFY(got.startsWith("HTTP/1.1 101"));
        phone.socket.write(maskedFrame(0x8, payload));
        got += phone.readUntilClosed();
        const auto frames = serverFrames(got.mid(got.indexOf("\r\n\r\n") + 4));
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.last().first, 0x8);
        QCOMPARE(frames.last().second.left(2), QByteArray(1, char(answer >> 8)) + char(answer & 0xFF));
    }

    // A read full of pings is answered once, for its last; pings count against what a phone may send.
    void pingFloodBounded()
    {
        RawClient phone(server.port());
        QByteArray got = phone.upgrade();
        QVERIFY(got.startsWith("HTTP/1.1 101"));
        QByteArray pings;
        for (int i = 0; i < 10; ++i)
            pings += maskedFrame(0x9, "p" + QByteArray::number(i));
        phone.socket.write(pings);
        QTRY_VERIFY((got += phone.socket.readAll()).contains("p9"));
        QTest::qWait(100);
        got += phone.socket.readAll();
        QList<QByteArray> pongs;
        for (const auto& [opcode, payload] : serverFrames(got.mid(got.indexOf("\r\n\r\n") + 4)))
            if (opcode == 0xA)
                pongs << payload;
        QCOMPARE(pongs, QList<QByteArray>{"p9"});
        // More pings in a minute than a phone sends messages ends it.
        for (int i = 0; i < 40 && phone.socket.state() == QAbstractSocket::ConnectedState; ++i) {
            phone.socket.write(maskedFrame(0x9, "q"));
            phone.socket.waitForBytesWritten(100);
            QTest::qWait(5);
        }
        QVERIFY(phone.closedByServer());
    }

    // HEAD is answered wherever GET is, with GET's head and no body.
    void headAnswersAsGet()
    {
        RawClient client(server.port());
        client.socket.write("HEAD /page.css HTTP/1.1\r\nHost: x\r\n\r\nGET /page.css HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        QTRY_VERIFY((got += client.socket.readAll()).count("HTTP/1.1 200") == 2 &&
                    got.size() > got.lastIndexOf("\r\n\r\n") + 4);
        const qsizetype second = got.indexOf("HTTP/1.1", 1);
        const QByteArray head = got.left(second);
        QVERIFY2(head.endsWith("\r\n\r\n"), head.constData()); // no body between the two answers
        QVERIFY(head.contains("Content-Length: ") && !head.contains("Content-Length: 0\r\n"));
        QVERIFY(head.contains("Content-Security-Policy"));
        RawClient unknown(server.port());
        QVERIFY(unknown.ask("HEAD /settings HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
        RawClient post(server.port());
        QVERIFY(post.ask("POST / HTTP/1.1\r\nHost: x\r\n\r\n").contains("Allow: GET, HEAD\r\n"));
    }

    // With an access code, a page of another site a listener opens cannot talk to the server as a phone.
    void foreignOriginsRefused_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("served");
        QTest::newRow("no code, another site") << false << QByteArray("http://evil.example") << true;
        QTest::newRow("code, no origin (not a browser)") << true << QByteArray() << true;
        QTest::newRow("code, its own page") << true << QByteArray("http://127.0.0.1:%1") << true;
        QTest::newRow("code, another site") << true << QByteArray("http://evil.example") << false;
        QTest::newRow("code, another port") << true << QByteArray("http://127.0.0.1:1") << false;
        QTest::newRow("code, a sandboxed page") << true << QByteArray("null") << false;
    }
    void foreignOriginsRefused()
    {
        QFETCH(bool, code);
        QFETCH(QByteArray, origin);
        QFETCH(bool, served);
        ListenerServer guarded;
        QVERIFY(guarded.start(QHostAddress::LocalHost, 0));
        if (code)
            guarded.setAccessCode(u("4821"));
        origin.replace("%1", QByteArray::number(guarded.port()));
        const QByteArray header = origin.isEmpty() ? QByteArray() : "Origin: " + origin + "\r\n";
        RawClient phone(guarded.port());
        const QByteArray answer = phone.upgrade(header);
        QVERIFY2(answer.startsWith(served ? "HTTP/1.1 101" : "HTTP/1.1 403"), answer.left(40).constData());
        RawClient languages(guarded.port());
        const QByteArray listed =
            languages.ask("GET /languages?code=4821 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(guarded.port()) +
                          "\r\n" + header + "\r\n");
        QVERIFY2(listed.startsWith(served ? "HTTP/1.1 200" : "HTTP/1.1 403"), listed.left(40).constData());
    }

    // A resume point past every sentence asks for nothing of the past, however large.
    void resumePointsPastTheEnd_data()
    {
        QTest::addColumn<double>("after");
        QTest::newRow("2^31") << 2147483648.0;
        QTest::newRow("2^62") << 4611686018427387904.0;
        QTest::newRow("1e300") << 1e300;
    }
    void resumePointsPastTheEnd()
    {
        QFETCH(double, after);
        QTRY_COMPARE(server.listeners().value(u("English")), 0); // the phone of the row before has gone
        server.clear();
        for (int k = 0; k < 3; ++k)
            server.publish({u("English"), k, u("EN %1").arg(k), 1.0});
        Phone phone(server.port());
        QTRY_VERIFY(phone.run >= 0);
        phone.socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{u("language"), u("English")}, {u("after"), after}, {u("run"), phone.run}})
                .toJson(QJsonDocument::Compact)));
        QTRY_COMPARE(server.listeners().value(u("English")), 1);
        server.publish({u("English"), 3, u("EN 3"), 1.0});
        QTRY_COMPARE(phone.numbers, QList<int>{3});
    }

    // Switching languages over and over costs the server no more than the phone's share of its past.
    void switchFloodBounded()
    {
        ListenerLimits share;
        share.replayBytesPerMinute = 64 * 1024;
        share.messagesPerMinute = 600;
        ListenerServer flooded(share);
        QVERIFY(flooded.start(QHostAddress::LocalHost, 0));
        flooded.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")},
                              {u("Portuguese"), u("pt"), u("Portugués"), u("Portuguese")}});
        for (int k = 0; k < 200; ++k) {
            flooded.publish({u("English"), k, QString(500, u'e'), 1.0});
            flooded.publish({u("Portuguese"), k, QString(500, u'p'), 1.0});
        }
        Phone phone(flooded.port());
        for (int i = 0; i < 50; ++i)
            QVERIFY(phone.follow(i % 2 ? u("English") : u("Portuguese"), -1));
        QTRY_COMPARE(flooded.listeners().value(u("English")), 1); // the last choice reached the server
        QTest::qWait(300);
        // Some 64 KiB of captions of about 560 bytes each, not 50 times the whole past (10 000).
        QVERIFY2(phone.numbers.size() <= 64 * 1024 / 550, qPrintable(QString::number(phone.numbers.size())));
        QVERIFY(phone.numbers.size() >= 100);
        // What the last choice got is the newest of its language, in order, and the next live one follows.
        flooded.publish({u("English"), 200, u("EN 200"), 1.0});
        QTRY_COMPARE(phone.numbers.last(), 200);
        QCOMPARE(phone.numbers[phone.numbers.size() - 2], 199);
    }

    // A phone coming back is sent the edits among what it had; asking again and again for every one of them
    // costs the same budget as the past does.
    void editsOnComingBackBounded()
    {
        ListenerLimits share;
        share.replayBytesPerMinute = 64 * 1024;
        share.messagesPerMinute = 600;
        ListenerServer edited(share);
        QVERIFY(edited.start(QHostAddress::LocalHost, 0));
        edited.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        for (int k = 0; k < 200; ++k)
            edited.publish({u("English"), k, u("EN %1").arg(k), 1.0});
        for (int k = 0; k < 200; ++k)
            edited.correct({u("English"), k, QString(500, u'c'), 0, 1});
        edited.retract(7);
        Phone honest(edited.port());
        QVERIFY(honest.follow(u("English"), 199, {}, 150)); // has everything, and the edits up to 150
        QTRY_COMPARE(honest.edits, 51);                     // 151 to 200, and the retraction
        QCOMPARE(honest.lastEdit, qint64(201));
        Phone greedy(edited.port());
        for (int i = 0; i < 50; ++i)
            QVERIFY(greedy.follow(u("English"), 199, {}, -1));
        QTRY_COMPARE(edited.listeners().value(u("English")), 2);
        QTest::qWait(300);
        QVERIFY2(greedy.edits <= 64 * 1024 / 550, qPrintable(QString::number(greedy.edits)));
        QVERIFY(greedy.edits >= 100);
    }

    // A sentence taken back while a phone that reads slowly is still being sent its past: the phone gets every
    // other caption once, in order, none skipped where the past closed up.
    void retractedDuringReplay()
    {
        ListenerLimits roomy;
        roomy.replayBytesPerMinute = 64 * 1024 * 1024;
        ListenerServer slow(roomy);
        QVERIFY(slow.start(QHostAddress::LocalHost, 0));
        slow.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        constexpr int count = 30000; // some 30 MB: more than the loopback's buffers hold unread
        for (int k = 0; k < count; ++k)
            slow.publish({u("English"), k, QString(1000, u'e'), 1.0});
        Phone phone(slow.port());
        QVERIFY(phone.follow(u("English"), -1));
        phone.socket.flush();
        QTest::qSleep(300); // the phone reads nothing meanwhile: its past stops halfway
        slow.retract(5);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.numbers.isEmpty() && phone.numbers.last() == count - 1, 20000);
        QList<int> showing;
        for (const auto& [n, caption] : phone.shown)
            showing << n;
        QList<int> expected;
        for (int k = 0; k < count; ++k)
            if (k != 5)
                expected << k;
        QCOMPARE(showing, expected);
        QVERIFY(std::is_sorted(phone.numbers.begin(), phone.numbers.end()));
        QVERIFY(std::adjacent_find(phone.numbers.begin(), phone.numbers.end()) == phone.numbers.end());
    }

    // A first request that does not come in time ends the connection.
    void slowHead()
    {
        ListenerLimits impatient;
        impatient.headMs = 300;
        ListenerServer quick(impatient);
        QVERIFY(quick.start(QHostAddress::LocalHost, 0));
        RawClient slow(quick.port());
        slow.socket.write("GET / HTTP/1.1\r\nHost: x\r\n");
        QVERIFY(slow.closedByServer(3000));
    }

    // With an access code, nothing but the page is served without it, and guessing is cut short.
    void accessCode()
    {
        ListenerServer privateService;
        QVERIFY(privateService.start(QHostAddress::LocalHost, 0));
        privateService.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        privateService.setAccessCode(u("4821"));
        privateService.publish({u("English"), 0, u("EN 0"), 1.0});
        const auto status = [&](const QString& path) {
            std::unique_ptr<QNetworkReply> reply(
                net.get(QNetworkRequest(QUrl(u("http://127.0.0.1:%1%2").arg(privateService.port()).arg(path)))));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
                return 0;
            return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        };
        QCOMPARE(status(u("/")), 200);
        QCOMPARE(status(u("/languages")), 403);
        QCOMPARE(status(u("/languages?code=4821")), 200);
        // The text of the service just ended: behind the code too, and only once there is one.
        QCOMPARE(status(u("/transcript?lang=English&code=4821")), 404);
        privateService.setTranscripts({{u("English"), {"run.english.txt", "[00:00:01] EN 0\n"}}});
        QCOMPARE(status(u("/transcript?lang=English")), 403);
        QCOMPARE(status(u("/transcript?lang=Klingon&code=4821")), 404);
        {
            std::unique_ptr<QNetworkReply> text(net.get(QNetworkRequest(
                QUrl(u("http://127.0.0.1:%1/transcript?lang=English&code=4821").arg(privateService.port())))));
            QVERIFY(QTest::qWaitFor([&] { return text->isFinished(); }, 5000));
            QCOMPARE(text->rawHeader("Content-Disposition"),
                     QByteArray("attachment; filename=\"lumora.txt\"; filename*=UTF-8''run.english.txt"));
            QCOMPARE(text->readAll(), QByteArray("[00:00:01] EN 0\n"));
        }
        Phone without(privateService.port());
        QVERIFY(without.follow(u("English"), -1));
        Phone with(privateService.port());
        QVERIFY(with.follow(u("English"), -1, u("4821")));
        QTRY_COMPARE(with.numbers, QList<int>{0});
        QCOMPARE(without.numbers, QList<int>{});
        // Without the code a phone hears where the service stands, never what was said or corrected.
        privateService.correct({u("English"), 0, u("EN 0, corrected"), 0, 1});
        QTRY_COMPARE(with.showing(), QStringList{u("EN 0, corrected")});
        QCOMPARE(without.states, QStringList{u("waiting")});
        QVERIFY(without.shown.empty() && without.lastEdit == -1);
        for (int i = 0; i < 12; ++i)
            status(u("/languages?code=%1").arg(i));
        QCOMPARE(status(u("/languages?code=4821")), 403); // from this address, not for the rest of the minute
    }

    // A caption wakes only the shards with phones of its language; the others keep it for the phones that
    // join or switch to it later. Phones of three languages on shards chosen by the system, phones joining
    // mid-run (from the start and from a resume point), phones switching language mid-run from what they
    // have, one that does not read for a while, and corrections and retractions among the captions: each
    // phone shows every caption of its language after its resume point with its last text, in order, once.
    void fastPathKeepsOrder()
    {
        server.clear();
        const QStringList languages{u("English"), u("Portuguese"), u("Original")};
        struct Follower {
            std::unique_ptr<Phone> phone;
            qsizetype language = 0;
            int after = -1; // the resume point it gave with the language it follows now
        };
        std::vector<Follower> followers;
        int joined = 0;
        const auto join = [&](int after) {
            for (qsizetype language = 0; language < languages.size(); ++language) {
                followers.push_back({std::make_unique<Phone>(server.port()), language, after});
                QVERIFY(followers.back().phone->follow(languages[language], after));
                ++joined;
            }
            QTRY_COMPARE(server.listeners().value(u("English")) + server.listeners().value(u("Portuguese")) +
                             server.listeners().value(u("Original")),
                         joined);
        };
        // The first six go on to the next language from the last caption they have, as the page does.
        const auto switchLanguage = [&] {
            for (size_t i = 0; i < 6; ++i) {
                Follower& switching = followers[i];
                switching.language = (switching.language + 1) % languages.size();
                switching.after = switching.phone->last();
                QVERIFY(switching.phone->follow(languages[switching.language], switching.after));
                switching.phone->socket.flush(); // on its way while the captions go on
            }
        };
        join(-1);
        join(-1);
        // Told to read little, it reads nothing until the end: its captions wait on the server, in order.
        RawClient slow(server.port());
        slow.follow(server.port(), "English");
        QTRY_COMPARE(server.listeners().value(u("English")), 3);
        joined += 1;
        constexpr int count = 60;
        const QList<int> retracted{10, 33};
        const QString english20 = u("English 20, corrected");
        const QString portuguese50 = u("Portuguese 50, corrected");
        const QString words = u(" words as long as a sentence a preacher says, so that some wait in the queue");
        for (int n = 0; n < count; ++n) {
            for (const QString& language : languages)
                server.publish({language, n, language + u(" %1").arg(n) + words.repeated(3), 1.0});
            if (n == 15)
                server.retract(10);
            if (n == 20)
                join(-1);
            if (n == 25)
                server.correct({u("English"), 20, english20, 0, 1});
            if (n == 30)
                switchLanguage();
            if (n == 40)
                join(n - 5);
            if (n == 45)
                server.retract(33);
        }
        // A correction goes the same way: to the shards with phones of its language at once, to the others
        // before they sleep.
        server.correct({u("Portuguese"), 50, portuguese50, 0, 1});
        // After the last caption: those of a shard without phones of its language were kept all the same.
        join(-1);
        for (const Follower& follower : followers) {
            const Phone& phone = *follower.phone;
            const QString language = languages[follower.language] + u(" ");
            QTRY_VERIFY(!phone.numbers.isEmpty() && phone.numbers.last() == count - 1 &&
                        phone.texts.last().startsWith(language));
            QTRY_VERIFY(!phone.shown.count(33));
            // What it had of its first language comes first, then its language now; each in order, once.
            const auto now = std::find_if(phone.texts.begin(), phone.texts.end(),
                                          [&](const QString& text) { return text.startsWith(language); });
            const qsizetype from = now - phone.texts.begin();
            QVERIFY(
                std::all_of(now, phone.texts.end(), [&](const QString& text) { return text.startsWith(language); }));
            QVERIFY(std::adjacent_find(phone.numbers.begin(), phone.numbers.begin() + from, std::greater_equal<>()) ==
                    phone.numbers.begin() + from);
            QVERIFY(std::adjacent_find(phone.numbers.begin() + from, phone.numbers.end(), std::greater_equal<>()) ==
                    phone.numbers.end());
            for (int n = follower.after + 1; n < count; ++n) {
                QCOMPARE(phone.shown.count(n), size_t(retracted.contains(n) ? 0 : 1));
                if (retracted.contains(n))
                    continue;
                const QString& text = phone.shown.at(n).text;
                QVERIFY2(text.startsWith(language), qPrintable(text));
                if (n == 20 && language == u("English "))
                    QCOMPARE(text, english20);
                if (n == 50 && language == u("Portuguese "))
                    QTRY_COMPARE(phone.shown.at(n).text, portuguese50);
            }
        }
        QList<int> slowGot;
        QByteArray bytes;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bytes += slow.socket.readAll();
                slowGot.clear();
                // Its upgrade's answer was read by follow(): what comes now is frames only.
                for (const auto& [opcode, payload] : serverFrames(bytes)) {
                    const QJsonObject message = QJsonDocument::fromJson(payload).object();
                    if (opcode == 0x1 && message.value(u("type")).toString() == u("caption"))
                        slowGot << message.value(u("n")).toInt();
                }
                return slowGot.size() >= count;
            }(),
            10000);
        QList<int> all;
        for (int n = 0; n < count; ++n)
            all << n;
        QCOMPARE(slowGot, all);
    }

    // A new run's sentence numbers start again: a phone's resume point of the run before counts for nothing.
    void newRun()
    {
        server.clear();
        server.publish({u("English"), 0, u("EN 0"), 1.0});
        server.publish({u("English"), 1, u("EN 1"), 1.0});
        Phone phone(server.port());
        QTRY_VERIFY(phone.run >= 0);
        phone.run -= 1;                          // the run before
        QVERIFY(phone.follow(u("English"), 40)); // and a number of it
        QTRY_COMPARE(phone.numbers, (QList<int>{0, 1}));
    }

    // A phone that asks before the run offers its language (a page opened early, or kept open while the
    // program was closed and opened again) is served from the run's first caption without asking again.
    void choiceKeptUntilOffered()
    {
        ListenerServer before;
        QVERIFY(before.start(QHostAddress::LocalHost, 0));
        before.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        before.publish({u("English"), 1, u("old 1"), 1.0});
        Phone kept(before.port());
        QVERIFY(kept.follow(u("English"), -1));
        QTRY_COMPARE(kept.numbers, QList<int>{1});
        const double runBefore = kept.run;
        before.stop(); // the program closes

        ListenerServer reopened; // and starts again, with no run yet
        QVERIFY(reopened.start(QHostAddress::LocalHost, 0));
        Phone early(reopened.port());
        QVERIFY(early.follow(u("Portuguese"), -1));
        Phone back(reopened.port());
        QTRY_VERIFY(back.run >= 0);
        back.run = runBefore; // what the page kept of the run before
        QVERIFY(back.follow(u("English"), 1));
        Phone undecided(reopened.port());
        QTRY_VERIFY(undecided.run >= 0);
        QTRY_COMPARE(early.unknown, 1);
        QTRY_COMPARE(back.unknown, 1);
        QTRY_COMPARE(reopened.notFollowing(), 3);
        QVERIFY(reopened.listeners().isEmpty());

        reopened.clear(); // the operator starts the run
        reopened.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")},
                               {u("Portuguese"), u("pt"), u("Portugués"), u("Portuguese")}});
        for (int n = 1; n <= 3; ++n) {
            reopened.publish({u("English"), n, u("EN %1").arg(n), 1.0});
            reopened.publish({u("Portuguese"), n, u("PT %1").arg(n), 1.0});
        }
        QTRY_COMPARE(back.numbers, (QList<int>{1, 2, 3})); // the run before's 1 was of another run
        QTRY_COMPARE(early.numbers, (QList<int>{1, 2, 3}));
        QCOMPARE(back.served, u("English"));
        QCOMPARE(early.served, u("Portuguese"));
        QTRY_COMPARE(reopened.notFollowing(), 1); // the page that chose nothing is counted
        QCOMPARE(reopened.listeners().value(u("English")), 1);

        // A run that no longer offers the language: the phone is told, and waits for it again.
        reopened.clear();
        reopened.setLanguages({{u("Portuguese"), u("pt"), u("Portugués"), u("Portuguese")}});
        QTRY_COMPARE(back.unknown, 2);
        QTRY_COMPARE(reopened.notFollowing(), 2);
        reopened.clear();
        reopened.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        reopened.publish({u("English"), 1, u("EN again"), 1.0});
        QTRY_COMPARE(back.texts.last(), u("EN again"));
        QCOMPARE(back.unknown, 2);
    }

    // A connection freed mid-batch: an event still held for it finds nothing, not the connection that has its
    // place now.
    void staleEventsRefused()
    {
        ListenerGate gate(ListenerLimits{});
        const PageFiles files = PageFiles::load();
        ListenerShard shard(gate, files);
        auto first = std::make_unique<MemoryTransport>();
        MemoryTransport& gone = *first;
        const quint64 goneKey = shard.adopt(std::move(first), 1);
        gone.ended = true;
        shard.readable(goneKey); // the client went: freed on the way out
        QVERIFY(!shard.has(goneKey));
        auto second = std::make_unique<MemoryTransport>();
        MemoryTransport& next = *second;
        next.incoming = "GET /page.css HTTP/1.1\r\nHost: x\r\n\r\n";
        const quint64 nextKey = shard.adopt(std::move(second), 2);
        QVERIFY(nextKey != goneKey);
        QCOMPARE(nextKey & 0xFFFFFFFFu, goneKey & 0xFFFFFFFFu); // the same place, a new generation
        shard.readable(goneKey);
        shard.writable(goneKey);
        QCOMPARE(next.receives, 0);
        QVERIFY(next.sent.isEmpty());
        shard.readable(nextKey);
        QVERIFY(next.sent.startsWith("HTTP/1.1 200"));
        QVERIFY(shard.has(nextKey) && shard.holds(nextKey));
        QCOMPARE(shard.connectionCount(), size_t(1));
    }

    // The join address's QR code, read back by a real decoder.
    void joinCodeReadsBack()
    {
        const QString address = u("http://192.168.1.20:8080/");
        const QImage code = joinCode(address, 6);
        QVERIFY(!code.isNull());
        QTemporaryDir dir;
        const QString path = dir.filePath(u("join.png"));
        QVERIFY(code.save(path));
        QCOMPARE(qrCodeIn(path), address);
    }

    // The QR code's library is opened when the first code is drawn: missing, or another library, it leaves no
    // code and says which package to install; the hall's slide is still made; once it is there, codes come.
    void joinCodeWithoutItsLibrary_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << u("/nonexistent/libqrencode.so.4") << u("cannot open shared object file");
        QTest::newRow("another library") << u("libz.so.1") << u("undefined symbol: QRcode_encodeString8bit");
    }

    void joinCodeWithoutItsLibrary()
    {
        QFETCH(QString, file);
        QFETCH(QString, said);
        const QString address = u("http://192.168.1.20:8080/");
        {
            qputenv("LUMORA_LIBRARY_QRENCODE", file.toUtf8());
            const auto restore = qScopeGuard([] { qunsetenv("LUMORA_LIBRARY_QRENCODE"); });
            QVERIFY(joinCode(address, 6).isNull());
            const QString problem = joinCodeProblem();
            QVERIFY2(problem.startsWith(u("libqrencode4 (")) && problem.contains(said), qPrintable(problem));
            QCOMPARE(joinSlide({address, {}, {}, {}, ServiceState::Live}, QSize(640, 360)).size(), QSize(640, 360));
        }
        QVERIFY(joinCodeProblem().isEmpty());
        QVERIFY(!joinCode(address, 6).isNull());
    }

    // The settings' defaults for the limits are the server's own.
    void limitsAsTheSettingsHaveThem()
    {
        const QSettings none(QDir::temp().filePath(u("lumora-no-settings.ini")), QSettings::IniFormat);
        const ListenerLimits limits;
        QCOMPARE(readSetting(none, Setting::ListenersMax).toInt(), limits.listeners);
        QCOMPARE(readSetting(none, Setting::ListenersConnections).toInt(), limits.connections);
        QCOMPARE(readSetting(none, Setting::ListenersPerAddress).toInt(), limits.perAddress);
        QCOMPARE(readSetting(none, Setting::ListenersHeadBytes).toLongLong(), limits.headBytes);
        QCOMPARE(readSetting(none, Setting::ListenersIdleSeconds).toInt() * 1000, limits.idleMs);
        QCOMPARE(readSetting(none, Setting::ListenersMessagesPerMinute).toInt(), limits.messagesPerMinute);
        QCOMPARE(readSetting(none, Setting::ListenersReplayKibPerMinute).toLongLong() * 1024,
                 limits.replayBytesPerMinute);
    }

    // Past the limits a newcomer is turned away; those already there stay.
    void limits()
    {
        ListenerLimits few;
        few.listeners = 5;
        few.perAddress = 3;
        ListenerServer small(few);
        QVERIFY(small.start(QHostAddress::LocalHost, 0));
        small.setLanguages({{u("English"), u("en"), u("Inglés"), u("English")}});
        // Four arrive at once from 127.0.0.1: which one is turned away is the servers' race.
        std::vector<std::unique_ptr<Phone>> phones;
        phones.reserve(4);
        for (int i = 0; i < 4; ++i)
            phones.push_back(std::make_unique<Phone>(small.port()));
        const auto admitted = [&] {
            return std::count_if(phones.begin(), phones.end(), [](const auto& p) { return p->run >= 0; });
        };
        const auto refused = [&] {
            return std::count_if(phones.begin(), phones.end(),
                                 [](const auto& p) { return p->socket.state() == QAbstractSocket::UnconnectedState; });
        };
        QTRY_COMPARE(admitted(), 3);
        QTRY_COMPARE(refused(), 1);
        for (const auto& phone : phones)
            if (phone->run >= 0)
                QVERIFY(phone->follow(u("English"), -1));
        QTRY_COMPARE(small.listeners().value(u("English")), 3);
        small.publish({u("English"), 0, u("EN 0"), 1.0});
        for (const auto& phone : phones)
            if (phone->run >= 0)
                QTRY_COMPARE(phone->numbers, QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestListeners)
#include "TestListeners.moc"
