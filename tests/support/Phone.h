#pragma once

#include "tests/support/Support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

namespace lumora::test {

// A phone on the loopback: what it was sent, in order.
struct Phone {
    QWebSocket socket;
    QList<int> numbers;
    QStringList texts;
    double run = -1; // the run the server says it is in
    explicit Phone(quint16 port, const QString& path = u("/live"))
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.value(u("type")).toString() == u("run"))
                run = message.value(u("run")).toDouble();
            if (message.value(u("type")).toString() == u("caption")) {
                numbers << message.value(u("n")).toInt();
                texts << message.value(u("text")).toString();
            }
        });
        socket.open(QUrl(u("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    bool follow(const QString& language, int after, const QString& code = {})
    {
        if (!QTest::qWaitFor([&] { return run >= 0; }, 5000))
            return false;
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{u("language"), language}, {u("after"), after}, {u("run"), run}, {u("code"), code}})
                .toJson(QJsonDocument::Compact)));
        return true;
    }
};

} // namespace lumora::test
