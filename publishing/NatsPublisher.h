#pragma once

#include "engine/Caption.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace lumora {

// Where the captions go beyond the room: a NATS cluster whose JetStream stream keeps the run's captions.
struct NatsTarget {
    QStringList servers; // "tls://host:4222"; several for a cluster
    QString caFile;      // extra PEM CA certificates; verification always stays on
    QString user;        // the publishing account
    QString password;    // from the system credential store, never from a file
    QString prefix = QStringLiteral("lumora");
    QString stream = QStringLiteral("LUMORA");
    int replicas = 3; // copies of the stream in the cluster; one when the cluster cannot hold three
    bool operator==(const NatsTarget&) const = default;
};

// Why the captions are not reaching the cluster, as far as the publisher can tell; each asks something
// else of the operator.
enum class NatsTrouble {
    None,
    Unreachable,      // no server answers: away, restarting, a wrong address or no network; heals by itself
    StreamAway,       // connected, but the cluster does not serve the stream yet (choosing its leader)
    WrongPassword,    // the cluster refuses the user or its password
    NotPermitted,     // the account may not publish the captions or make the stream
    CertificateName,  // a server's certificate is made out for another name than its address
    UnknownAuthority, // a server's certificate is signed by a CA this computer does not trust
    CaUnreadable,     // the CA file the settings name cannot be read
    SecureChannel,    // the secure connection failed otherwise (an expired certificate, a server without TLS)
    StreamFull,       // the stream has reached its limits and refuses new messages
    StreamRefused,    // the stream cannot be made, or refuses messages for another reason
    ClientMissing,    // the NATS client library (opened when publishing starts) is not installed
    NotInThisBuild,   // this build has no NATS client (Windows, until its library can be built there)
};

// A language as a subject token: lower case, letters and digits, anything else "_" ("haitian_creole").
QString subjectToken(const QString& language);

// Publishes every released caption to "<prefix>.captions.<run>.<language>" (a correction to the same subject
// with its revision, a retraction to every language's), each run's languages to "<prefix>.runs" and the
// service's state to "<prefix>.state", in order, on a thread of its own: a broker that is slow, down or refusing never
// holds up the caller. Captions wait in a bounded queue while the cluster cannot take them and go out in order when it
// can; each has a message id, so a caption sent again after a lost acknowledgement is stored once. A cluster that comes
// back without the stream gets it made again, and the run told again before the rest. Each change of trouble is written
// to the technical log once.
class NatsPublisher {
public:
    explicit NatsPublisher(NatsTarget target, qsizetype queueLimit = 20000);
    NatsPublisher(const NatsPublisher&) = delete;
    NatsPublisher& operator=(const NatsPublisher&) = delete;
    // Whether this build can publish at all; where it cannot, every publisher's state says NotInThisBuild.
    static bool available();
    // Empty when the client library can be opened (or this build has none); else the package to install and
    // what the system said, as a publisher's state says with ClientMissing.
    static QString clientProblem();

    // Stops publishing; what still waits is let go. Never waits for the cluster.
    ~NatsPublisher();
    // Waits at most ms for what is queued to be stored (the program closing); false when some still waits.
    bool finish(int ms);
    // A new run: its number and its languages as the phones are offered them, published before its captions.
    void startRun(qint64 run, const QJsonArray& languages, qint64 timeMs);
    // Queues a released caption of the current run, or a correction of one (its revision above 0); never
    // waits.
    void publish(const Caption& caption, qint64 timeMs);
    // A sentence of the current run taken back, in each of these languages (ids as the captions name them).
    void retract(int sentence, const QStringList& languages, qint64 timeMs);
    // Where the service stands: {"type":"state","run":N,"state":"live","time":T}.
    void setState(ServiceState state, qint64 timeMs);

    struct State {
        bool connected = false;
        QString server;        // the one connected to
        qsizetype waiting = 0; // queued, not yet stored by the stream
        qint64 published = 0;
        qint64 dropped = 0; // the oldest let go when the queue was full
        NatsTrouble trouble = NatsTrouble::None;
        QString detail; // the trouble as the client library or the cluster words it, with the server or file
    };
    State state() const;

private:
    // What the caller and the publishing thread share: the thread may outlive the publisher by the moment a
    // connection attempt takes, and lets go of it then.
    struct Shared;
    std::shared_ptr<Shared> shared;
};

} // namespace lumora
