// The test cluster for scripts: starts the three NATS servers of tests/support/NatsCluster.h, prints
// {"urls": [...], "websockets": [...], "ca": "..."} on a line, then takes commands on its standard input
// until it closes: "stop N", "start N" (each answered "ok" or "failed"), "read N SUBJECT" (answered with
// the JSON list of the sentence numbers the read-only account reads of that subject on server N), and
// "leader N" (which server leads the stream, as server N says; -1 for none) and "forge LANGUAGE N TEXT" (a
// caption of the last run announced, published as someone else allowed to publish would).
#include "tests/support/NatsCluster.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <cstdio>
#include <iostream>
#include <string>

using namespace lumora::test;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NatsCluster cluster;
    if (!cluster.start())
        return 1;
    QJsonArray urls;
    QJsonArray websockets;
    for (int i = 0; i < NatsCluster::size; ++i) {
        urls.append(cluster.url(i));
        websockets.append(cluster.websocketUrl(i));
    }
    std::printf("%s\n", QJsonDocument(
                            QJsonObject{{u("urls"), urls}, {u("websockets"), websockets}, {u("ca"), cluster.caFile()}})
                            .toJson(QJsonDocument::Compact)
                            .constData());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == u("stop")) {
            cluster.stop(words[1].toInt());
            std::printf("ok\n");
        } else if (words.size() == 2 && words[0] == u("start")) {
            std::printf(cluster.start(words[1].toInt()) ? "ok\n" : "failed\n");
        } else if (words.size() == 3 && words[0] == u("read")) {
            StreamReader reader(cluster, words[1].toInt(), words[2]);
            QJsonArray numbers;
            for (int n : reader.numbers())
                numbers.append(n);
            std::printf("%s\n", QJsonDocument(numbers).toJson(QJsonDocument::Compact).constData());
        } else if (words.size() >= 4 && words[0] == u("forge")) {
            std::printf(cluster.forgeCaption(words[1], words[2].toLongLong(), words.mid(3).join(QLatin1Char(' ')))
                            ? "ok\n"
                            : "failed\n");
        } else if (words.size() == 2 && words[0] == u("leader")) {
            std::printf("%d\n", cluster.leader(words[1].toInt()));
        } else {
            std::printf("failed\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
