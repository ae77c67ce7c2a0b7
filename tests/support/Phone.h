#pragma once

#include "tests/support/Support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>
#include <map>

namespace lumora::test {

// A phone on the loopback: what it was sent, in order, and what it shows after corrections and retractions.
struct Phone {
    QWebSocket socket;
    QList<int> numbers;
    QStringList texts;
    QStringList states;   // the service's states, as told
    double run = -1;      // the run the server says it is in
    qint64 lastEdit = -1; // the last correction or retraction had
    int edits = 0;        // corrections and retractions had
    int unknown = 0;      // times told the language asked for is not offered (yet)
    QString served;       // the language the server last said it follows for this phone
    struct Shown {
        QString text;
        int revision = 0;
    };
    std::map<int, Shown> shown;     // by sentence
    std::map<int, Shown> takenBack; // as the page keeps them: a correction of one puts it back
    explicit Phone(quint16 port, const QString& path = u("/live"))
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString type = message.value(u("type")).toString();
            const int n = message.value(u("n")).toInt();
            const int revision = message.value(u("revision")).toInt();
            if (type == u("run"))
                run = message.value(u("run")).toDouble();
            if (type == u("run") && message.contains(u("language")))
                served = message.value(u("language")).toString();
            if (type == u("unknown language"))
                ++unknown;
            if (type == u("state"))
                states << message.value(u("state")).toString();
            if (type == u("caption")) {
                numbers << n;
                texts << message.value(u("text")).toString();
                shown[n] = {message.value(u("text")).toString(), revision};
            }
            if (type == u("correction") || type == u("retract")) {
                lastEdit = qMax(lastEdit, qint64(message.value(u("edit")).toDouble()));
                ++edits;
            }
            if (type == u("correction") && !shown.count(n) && takenBack.count(n)) {
                shown[n] = takenBack[n];
                takenBack.erase(n);
            }
            if (type == u("correction") && shown.count(n) && shown[n].revision < revision)
                shown[n] = {message.value(u("text")).toString(), revision};
            if (type == u("retract") && shown.count(n)) {
                takenBack[n] = shown[n];
                shown.erase(n);
            }
        });
        socket.open(QUrl(u("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    bool follow(const QString& language, int after, const QString& code = {}, qint64 edit = -1)
    {
        if (!QTest::qWaitFor([&] { return run >= 0; }, 5000))
            return false;
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{u("language"), language},
                                                                           {u("after"), after},
                                                                           {u("edit"), double(edit)},
                                                                           {u("run"), run},
                                                                           {u("code"), code}})
                                                     .toJson(QJsonDocument::Compact)));
        return true;
    }
    // The texts it shows now, in spoken order.
    QStringList showing() const
    {
        QStringList now;
        for (const auto& [n, caption] : shown)
            now << caption.text;
        return now;
    }
    // The last sentence it has, as it tells the server when it comes back.
    int last() const { return numbers.isEmpty() ? -1 : *std::max_element(numbers.begin(), numbers.end()); }
};

} // namespace lumora::test
