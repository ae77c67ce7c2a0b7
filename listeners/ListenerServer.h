#pragma once

#include "engine/Caption.h"
#include "listeners/ListenerGate.h"
#include "listeners/ListenerShard.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace lumora {

// Serves the listeners' page and the live captions on the church's network: fixed routes, GET only, and a
// WebSocket at /live where a phone names its language and the last sentence it has, and is sent what it
// missed and then every new caption of that language. Read-only: nothing a client sends reaches a file, a
// setting or the engine. The phones are shared out among a few shards, each on a thread of its own; the
// calls below are made on one thread (the window's) and reach the shards in the order they were made.
class ListenerServer : public QObject {
public:
    explicit ListenerServer(ListenerLimits limits = {}, QObject* parent = nullptr);
    ~ListenerServer() override;

    // Listens on the address and port (0: any free one); false, with the reason, when it cannot.
    bool start(const QHostAddress& address, quint16 port, QString* problem = nullptr);
    // Stops listening and lets every phone go.
    void stop();
    quint16 port() const { return listening; }

    // Limits for the connections from now on.
    void setLimits(const ListenerLimits& limits);
    // The run's languages, offered to the phones.
    void setLanguages(const QList<ListenerLanguage>& languages);
    // A short number the phones must give before they are served anything but the page; empty for none.
    void setAccessCode(const QString& code);
    // The hall's look for the livestream overlay (font, colours, shadow); sent to every client.
    void setOverlayStyle(const QJsonObject& style);
    // A released caption: kept for phones that join later or come back, and sent to those following it.
    void publish(const Caption& caption);
    // A caption corrected (its revision above 0): its new text kept in its place and sent to its phones.
    void correct(const Caption& caption);
    // A sentence taken back in every language.
    void retract(int sentence);
    // Where the service stands, told to every phone now and to each one that joins.
    void setState(ServiceState state);
    // The texts of the run just ended, by language id, for the phones to download; the state tells them.
    void setTranscripts(const QHash<QString, ListenerGate::Transcript>& texts);
    // Forgets the captions, their edits and the texts of the last run.
    void clear();

    // Phones following each language now; may be asked from any thread.
    QMap<QString, int> listeners() const { return gate.listeners(); }
    // Phones connected that follow nothing now (none chosen yet, or a language the run does not offer).
    int notFollowing() const { return gate.notFollowing(); }

private:
    struct Shard;
    using Task = std::function<void(ListenerShard&)>;
    // Runs the task on every shard's thread, after what was asked before; one for a language wakes only the
    // shards with phones following it, and the others take it before they next sleep.
    void toShards(Task task, const QString* language = nullptr);
    // The same, waiting until every shard has done it.
    void onShards(const Task& task);

    // The state as the phones are told it, with whether a text of the run waits to be downloaded.
    void tellState();

    ListenerGate gate;
    const PageFiles files;
    ServiceState state = ServiceState::Waiting;
    bool transcripts = false;
    qint64 edits = 0; // of the run, numbered from 1
    std::atomic<quint16> listening{0};
    std::vector<std::unique_ptr<Shard>> shards;
};

} // namespace lumora
