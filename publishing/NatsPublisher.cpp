#include "publishing/NatsPublisher.h"

#include "log/Log.h"
#include "publishing/NatsClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {

namespace {

constexpr qint64 nsPerMs = 1'000'000;
constexpr int publishWaitMs = 2000;
// A connection lost this long is asked again, server by server, why it cannot come back; and again so often.
constexpr qint64 askAfterMs = 5000;
constexpr qint64 askEveryMs = 15000;
// A stream just found or made may take a moment to be heard on every route: nobody answering this many times
// in a row means it does not take the subjects.
constexpr int unansweredForRefused = 3;

// OpenSSL's certificate verification results, as nats.c writes them at the start of a handshake error.
constexpr int x509UnableToGetIssuer = 2;
constexpr int x509SelfSigned = 18;
constexpr int x509SelfSignedInChain = 19;
constexpr int x509UnableToGetLocalIssuer = 20;
constexpr int x509UnableToVerifyLeaf = 21;
constexpr int x509HostnameMismatch = 62;
constexpr int x509AddressMismatch = 64;

struct Fault {
    NatsTrouble trouble = NatsTrouble::None;
    QString detail;
};

// The library's last error on this thread, without the source file and line it begins with.
QString lastError(const NatsClient& nats, natsStatus status)
{
    natsStatus ignored = NATS_OK;
    const char* text = nats.nats_GetLastError(&ignored);
    static const QRegularExpression origin(QStringLiteral("^\\([^)]*:\\d+\\): "));
    return QString::fromUtf8(text && *text ? text : nats.natsStatus_GetText(status)).remove(origin);
}

NatsTrouble secureTrouble(const QString& error)
{
    // "SSL handshake error: 62:hostname mismatch:expected=…"
    static const QRegularExpression verified(QStringLiteral("handshake error: (\\d+):"));
    const QRegularExpressionMatch result = verified.match(error);
    switch (result.hasMatch() ? result.captured(1).toInt() : 0) {
    case x509HostnameMismatch:
    case x509AddressMismatch:
        return NatsTrouble::CertificateName;
    case x509UnableToGetIssuer:
    case x509SelfSigned:
    case x509SelfSignedInChain:
    case x509UnableToGetLocalIssuer:
    case x509UnableToVerifyLeaf:
        return NatsTrouble::UnknownAuthority;
    default:
        return NatsTrouble::SecureChannel;
    }
}

// Why a connection to a server failed.
NatsTrouble connectTrouble(natsStatus status, const QString& error)
{
    switch (status) {
    case NATS_CONNECTION_AUTH_FAILED:
        return NatsTrouble::WrongPassword;
    case NATS_NOT_PERMITTED:
        return NatsTrouble::NotPermitted;
    case NATS_SSL_ERROR:
        return secureTrouble(error);
    case NATS_SECURE_CONNECTION_REQUIRED:
    case NATS_SECURE_CONNECTION_WANTED:
        return NatsTrouble::SecureChannel;
    default:
        return NatsTrouble::Unreachable;
    }
}

// Why the cluster did not answer a request for the stream: a request the account may not make is dropped by
// the server, which says so on the connection instead.
Fault unansweredTrouble(const NatsClient& nats, natsConnection* connection, natsStatus status)
{
    const char* text = nullptr;
    if (nats.natsConnection_GetLastError(connection, &text) == NATS_NOT_PERMITTED)
        return {NatsTrouble::NotPermitted, QString::fromUtf8(text ? text : "")};
    if (nats.natsConnection_Status(connection) != NATS_CONN_STATUS_CONNECTED)
        return {NatsTrouble::Unreachable, lastError(nats, status)};
    return {NatsTrouble::StreamAway, lastError(nats, status)};
}

// What an answer of the stream's (or of JetStream's) means for the captions.
Fault streamTrouble(const NatsClient& nats, natsConnection* connection, natsStatus status, jsErrCode code)
{
    switch (code) {
    case JSStreamStoreFailedErr: // "maximum messages exceeded", "maximum bytes exceeded" with discard-new
    case JSAccountResourcesExceededErr:
    case JSInsufficientResourcesErr:
    case JSMemoryResourcesExceededErr:
    case JSStorageResourcesExceededErr:
        return {NatsTrouble::StreamFull, lastError(nats, status)};
    case JSClusterNotAvailErr:
    case JSClusterNotLeaderErr:
        return {NatsTrouble::StreamAway, lastError(nats, status)};
    default:
        break;
    }
    if (status == NATS_TIMEOUT || status == NATS_NO_RESPONDERS)
        return unansweredTrouble(nats, connection, status);
    return {NatsTrouble::StreamRefused, lastError(nats, status)};
}

enum class StreamCheck { Found, Made, Failed };

// The stream that keeps every run's captions for two days, its copies on several servers, one message per
// id over ten minutes (a caption sent again after a lost acknowledgement is kept once). Made when the
// cluster has none: at first, or after it lost its store.
StreamCheck ensureStream(const NatsClient& nats, natsConnection* connection, jsCtx* js, const NatsTarget& target,
                         Fault* fault)
{
    const QByteArray name = target.stream.toUtf8();
    jsStreamInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus status = nats.js_GetStreamInfo(&info, js, name.constData(), nullptr, &code);
    if (status == NATS_OK) {
        nats.jsStreamInfo_Destroy(info);
        return StreamCheck::Found;
    }
    if (status != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
        *fault = streamTrouble(nats, connection, status, code);
        return StreamCheck::Failed;
    }
    const QByteArray subjects = (target.prefix + QStringLiteral(".>")).toUtf8();
    const char* subject = subjects.constData();
    jsStreamConfig config;
    nats.jsStreamConfig_Init(&config);
    config.Name = name.constData();
    config.Subjects = &subject;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.MaxAge = 48LL * 3600 * 1000 * nsPerMs;
    config.Duplicates = 10LL * 60 * 1000 * nsPerMs;
    config.AllowDirect = true;
    config.Replicas = qMax(1, target.replicas);
    code = jsErrCode(0);
    status = nats.js_AddStream(&info, js, &config, nullptr, &code);
    // One copy only when the cluster says it cannot hold more; a cluster still starting is asked again later.
    if (status != NATS_OK && config.Replicas > 1 &&
        (code == JSClusterNoPeersErr || code == JSStreamReplicasNotSupportedErr)) {
        config.Replicas = 1;
        code = jsErrCode(0);
        status = nats.js_AddStream(&info, js, &config, nullptr, &code);
    }
    if (status == NATS_OK) {
        nats.jsStreamInfo_Destroy(info);
        return StreamCheck::Made;
    }
    *fault = streamTrouble(nats, connection, status, code);
    return StreamCheck::Failed;
}

// Options of a connection to these servers with the target's account and CA; problem names the CA file
// when it could not be read.
natsOptions* optionsFor(const NatsClient& nats, const NatsTarget& target, const QStringList& servers, QString* problem)
{
    natsOptions* options = nullptr;
    nats.natsOptions_Create(&options);
    std::vector<QByteArray> urls;
    for (const QString& server : servers)
        urls.push_back(server.trimmed().toUtf8());
    std::vector<const char*> addresses;
    bool secure = false;
    for (const QByteArray& url : urls) {
        addresses.push_back(url.constData());
        secure = secure || url.startsWith("tls://");
    }
    nats.natsOptions_SetServers(options, addresses.data(), int(addresses.size()));
    if (secure)
        nats.natsOptions_SetSecure(options, true);
    if (!target.caFile.isEmpty())
        if (const natsStatus status =
                nats.natsOptions_LoadCATrustedCertificates(options, target.caFile.toLocal8Bit().constData());
            status != NATS_OK)
            *problem = target.caFile;
    if (!target.user.isEmpty())
        nats.natsOptions_SetUserInfo(options, target.user.toUtf8().constData(), target.password.toUtf8().constData());
    nats.natsOptions_SetTimeout(options, 2000);
    return options;
}

// Each server on its own, for why none takes the connection: a server that refuses says more than one
// that is away. The library's pool only says that no server was available.
Fault askEachServer(const NatsClient& nats, const NatsTarget& target)
{
    for (const QString& server : target.servers) {
        QString ignored;
        natsOptions* options = optionsFor(nats, target, {server}, &ignored);
        nats.natsOptions_SetAllowReconnect(options, false);
        natsConnection* connection = nullptr;
        const natsStatus status = nats.natsConnection_Connect(&connection, options);
        const QString error = lastError(nats, status);
        nats.natsConnection_Destroy(connection);
        nats.natsOptions_Destroy(options);
        if (status == NATS_OK)
            return {};
        if (const NatsTrouble trouble = connectTrouble(status, error); trouble != NatsTrouble::Unreachable)
            return {trouble, server.trimmed() + QStringLiteral(": ") + error};
    }
    return {NatsTrouble::Unreachable, target.servers.join(QStringLiteral(", "))};
}

// The trouble as the technical log says it, in the log's words.
QString logged(const Fault& fault)
{
    QString what;
    switch (fault.trouble) {
    case NatsTrouble::None:
        what = QStringLiteral("publicando en ");
        break;
    case NatsTrouble::Unreachable:
        what = QStringLiteral("sin conexión con el clúster; se reintenta: ");
        break;
    case NatsTrouble::StreamAway:
        what = QStringLiteral("el clúster aún no atiende el stream; se reintenta: ");
        break;
    case NatsTrouble::WrongPassword:
        what = QStringLiteral("el clúster rechaza el usuario o la contraseña: ");
        break;
    case NatsTrouble::NotPermitted:
        what = QStringLiteral("la cuenta no tiene permiso para publicar: ");
        break;
    case NatsTrouble::CertificateName:
        what = QStringLiteral("el certificado del servidor es para otro nombre: ");
        break;
    case NatsTrouble::UnknownAuthority:
        what = QStringLiteral("el certificado del servidor no es de una CA de confianza: ");
        break;
    case NatsTrouble::CaUnreadable:
        what = QStringLiteral("no se puede leer el certificado de la CA: ");
        break;
    case NatsTrouble::SecureChannel:
        what = QStringLiteral("falló la conexión segura: ");
        break;
    case NatsTrouble::StreamFull:
        what = QStringLiteral("el stream está lleno y rechaza los subtítulos: ");
        break;
    case NatsTrouble::StreamRefused:
        what = QStringLiteral("el stream rechaza los subtítulos: ");
        break;
    case NatsTrouble::ClientMissing:
        what = QStringLiteral("falta la biblioteca del cliente NATS; instala el paquete ");
        break;
    case NatsTrouble::NotInThisBuild: // only the publisher of a build without this client says so
        what = QStringLiteral("no disponible en esta versión: ");
        break;
    }
    return QStringLiteral("Internet: ") + what + fault.detail;
}

} // namespace

struct NatsPublisher::Shared {
    struct Item {
        QByteArray subject;
        QByteArray payload;
        QByteArray id; // the stream keeps one message per id
    };
    Shared(NatsTarget natsTarget, qsizetype limit) : target(std::move(natsTarget)), queueLimit(limit) {}
    void enqueue(Item item);
    void work();
    // Says the trouble, and writes it to the log when it is another than before.
    void report(const Fault& fault, bool connected);
    // The run told again before what waits, unless it still waits itself: the stream was made anew.
    void tellRunAgain();
    qint64 currentRun()
    {
        const std::lock_guard locked(lock);
        return run;
    }
    QByteArray captionsSubject(qint64 runNumber, const QString& token) const
    {
        return (target.prefix + QStringLiteral(".captions.") + QString::number(runNumber) + QLatin1Char('.') + token)
            .toUtf8();
    }

    const NatsTarget target;
    const qsizetype queueLimit;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    State current;
    qint64 run = 0;
    Item runMessage; // the current run's, for a stream made again
    std::atomic<bool> stopping{false};
};

bool NatsPublisher::available()
{
    return true;
}

QString NatsPublisher::clientProblem()
{
    return NatsClient::open().problem;
}

NatsPublisher::NatsPublisher(NatsTarget target, qsizetype limit)
    : shared(std::make_shared<Shared>(std::move(target), qMax<qsizetype>(1, limit)))
{
    std::thread([publishing = shared] { publishing->work(); }).detach();
}

NatsPublisher::~NatsPublisher()
{
    shared->stopping = true;
    shared->wake.notify_all();
}

void NatsPublisher::Shared::enqueue(Item item)
{
    {
        const std::lock_guard locked(lock);
        // A cluster away for hours: the oldest captions go first, and are counted.
        if (qsizetype(queue.size()) >= queueLimit) {
            queue.pop_front();
            ++current.dropped;
        }
        queue.push_back(std::move(item));
        current.waiting = qsizetype(queue.size());
    }
    wake.notify_all();
}

void NatsPublisher::startRun(qint64 runNumber, const QJsonArray& languages, qint64 timeMs)
{
    {
        const std::lock_guard locked(shared->lock);
        shared->run = runNumber;
    }
    using Item = Shared::Item;
    const NatsTarget& target = shared->target;
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("run")},
                              {QStringLiteral("run"), double(runNumber)},
                              {QStringLiteral("time"), double(timeMs)},
                              {QStringLiteral("languages"), languages}};
    Item told{(target.prefix + QStringLiteral(".runs")).toUtf8(), QJsonDocument(message).toJson(QJsonDocument::Compact),
              "run-" + QByteArray::number(runNumber)};
    {
        const std::lock_guard locked(shared->lock);
        shared->runMessage = told;
    }
    shared->enqueue(std::move(told));
}

void NatsPublisher::publish(const Caption& caption, qint64 timeMs)
{
    const qint64 runNumber = shared->currentRun();
    const QString token = subjectToken(caption.language);
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("caption")},
                        {QStringLiteral("run"), double(runNumber)},
                        {QStringLiteral("language"), caption.language},
                        {QStringLiteral("n"), caption.sentence},
                        {QStringLiteral("time"), double(timeMs)},
                        {QStringLiteral("text"), caption.text}};
    QByteArray id = QByteArray::number(runNumber) + '-' + token.toUtf8() + '-' + QByteArray::number(caption.sentence);
    if (caption.revision > 0) {
        // Each revision a message of its own: the stream keeps one message per id.
        message[QStringLiteral("revision")] = caption.revision;
        id += "-r" + QByteArray::number(caption.revision);
    }
    shared->enqueue(
        {shared->captionsSubject(runNumber, token), QJsonDocument(message).toJson(QJsonDocument::Compact), id});
}

void NatsPublisher::retract(int sentence, const QStringList& languages, qint64 timeMs)
{
    const qint64 runNumber = shared->currentRun();
    for (const QString& language : languages) {
        const QString token = subjectToken(language);
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("retract")},
                                  {QStringLiteral("run"), double(runNumber)},
                                  {QStringLiteral("language"), language},
                                  {QStringLiteral("n"), sentence},
                                  {QStringLiteral("time"), double(timeMs)}};
        // A sentence taken back again after the operator's undo is another retraction: the time tells them apart.
        shared->enqueue({shared->captionsSubject(runNumber, token),
                         QJsonDocument(message).toJson(QJsonDocument::Compact),
                         QByteArray::number(runNumber) + '-' + token.toUtf8() + '-' + QByteArray::number(sentence) +
                             "-x" + QByteArray::number(timeMs)});
    }
}

void NatsPublisher::setState(ServiceState state, qint64 timeMs)
{
    const qint64 runNumber = shared->currentRun();
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("state")},
                              {QStringLiteral("run"), double(runNumber)},
                              {QStringLiteral("state"), serviceStateName(state)},
                              {QStringLiteral("time"), double(timeMs)}};
    // The same state twice in a run is two changes: the time tells them apart.
    shared->enqueue({(shared->target.prefix + QStringLiteral(".state")).toUtf8(),
                     QJsonDocument(message).toJson(QJsonDocument::Compact),
                     "state-" + QByteArray::number(runNumber) + '-' + QByteArray::number(timeMs) + '-' +
                         serviceStateName(state).toUtf8()});
}

bool NatsPublisher::finish(int ms)
{
    std::unique_lock locked(shared->lock);
    return shared->wake.wait_for(locked, std::chrono::milliseconds(ms), [this] { return shared->queue.empty(); });
}

NatsPublisher::State NatsPublisher::state() const
{
    const std::lock_guard locked(shared->lock);
    return shared->current;
}

void NatsPublisher::Shared::report(const Fault& fault, bool connected)
{
    bool changed = false;
    {
        const std::lock_guard locked(lock);
        changed = current.trouble != fault.trouble;
        current.trouble = fault.trouble;
        current.detail = fault.detail;
        current.connected = connected;
    }
    if (changed)
        logLine(logged(fault));
}

void NatsPublisher::Shared::tellRunAgain()
{
    const std::lock_guard locked(lock);
    if (runMessage.id.isEmpty())
        return;
    for (const Item& waiting : queue)
        if (waiting.id == runMessage.id)
            return;
    queue.push_front(runMessage);
    current.waiting = qsizetype(queue.size());
}

void NatsPublisher::Shared::work()
{
    // Opened here, on the publishing thread: the window's thread never waits for it.
    const NatsClient nats = NatsClient::open();
    if (!nats.problem.isEmpty()) {
        report({NatsTrouble::ClientMissing, nats.problem}, false);
        // Nothing can go out: what is queued is let go, so that closing the program does not wait for it.
        while (!stopping) {
            std::unique_lock locked(lock);
            wake.wait_for(locked, std::chrono::milliseconds(500), [this] { return stopping || !queue.empty(); });
            queue.clear();
            current.waiting = 0;
            locked.unlock();
            wake.notify_all();
        }
        return;
    }
    QString caProblem;
    natsOptions* options = optionsFor(nats, target, target.servers, &caProblem);
    // Never give up on the cluster, and notice a dead server within seconds.
    nats.natsOptions_SetMaxReconnect(options, -1);
    nats.natsOptions_SetReconnectWait(options, 250);
    nats.natsOptions_SetPingInterval(options, 1000);
    nats.natsOptions_SetMaxPingsOut(options, 2);

    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsStatistics* statistics = nullptr;
    nats.natsStatistics_Create(&statistics);
    uint64_t reconnects = 0;
    bool streamReady = false;
    int unanswered = 0; // publishes in a row that nobody answered for
    QElapsedTimer lost; // since the connection was last seen down
    qint64 askedAtMs = -1;
    const auto pause = [this](int ms) {
        std::unique_lock locked(lock);
        wake.wait_for(locked, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    };
    while (!stopping) {
        if (!connection) {
            const natsStatus status = nats.natsConnection_Connect(&connection, options);
            if (status != NATS_OK) {
                connection = nullptr;
                const QString error = lastError(nats, status);
                if (!caProblem.isEmpty())
                    report({NatsTrouble::CaUnreadable, caProblem}, false);
                else if (status == NATS_NO_SERVER && target.servers.size() > 1)
                    report(askEachServer(nats, target), false);
                else
                    report({connectTrouble(status, error),
                            target.servers.join(QStringLiteral(", ")) + QStringLiteral(": ") + error},
                           false);
                pause(1000);
                continue;
            }
            nats.natsConnection_JetStream(&js, connection, nullptr);
            streamReady = false;
            reconnects = 0;
        }
        const natsConnStatus status = nats.natsConnection_Status(connection);
        if (status == NATS_CONN_STATUS_CLOSED) {
            // The library gave up on this one: a new connection, which says why if it fails too.
            nats.jsCtx_Destroy(js);
            js = nullptr;
            nats.natsConnection_Destroy(connection);
            connection = nullptr;
            continue;
        }
        const bool connected = status == NATS_CONN_STATUS_CONNECTED;
        char url[256] = {};
        if (connected)
            nats.natsConnection_GetConnectedUrl(connection, url, sizeof url);
        {
            const std::lock_guard locked(lock);
            current.connected = connected;
            current.server = QString::fromUtf8(url);
        }
        if (!connected) {
            if (!lost.isValid()) {
                lost.start();
                askedAtMs = -1;
                report({NatsTrouble::Unreachable, target.servers.join(QStringLiteral(", "))}, false);
            } else if (lost.elapsed() >= askAfterMs && (askedAtMs < 0 || lost.elapsed() - askedAtMs >= askEveryMs)) {
                askedAtMs = lost.elapsed();
                const Fault found = askEachServer(nats, target);
                // A server that takes a lone connection takes the library's back in a moment.
                if (found.trouble != NatsTrouble::None)
                    report(found, false);
            }
            pause(200);
            continue;
        }
        lost.invalidate();
        // A connection that came back may have come back to a cluster that lost its store: the stream is
        // looked for again.
        uint64_t count = 0;
        if (nats.natsConnection_GetStats(connection, statistics) == NATS_OK &&
            nats.natsStatistics_GetCounts(statistics, nullptr, nullptr, nullptr, nullptr, &count) == NATS_OK &&
            count != reconnects) {
            reconnects = count;
            streamReady = false;
        }
        if (!streamReady) {
            Fault fault;
            const StreamCheck check = ensureStream(nats, connection, js, target, &fault);
            if (check == StreamCheck::Failed) {
                report(fault, true);
                pause(1000);
                continue;
            }
            streamReady = true;
            if (check == StreamCheck::Made)
                tellRunAgain();
            // With captions waiting, the next publish tells whether all is well.
            bool idle = false;
            {
                const std::lock_guard locked(lock);
                idle = queue.empty();
            }
            if (idle)
                report({NatsTrouble::None, QString::fromUtf8(url)}, true);
        }
        Item item;
        {
            std::unique_lock locked(lock);
            wake.wait_for(locked, std::chrono::milliseconds(500), [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                continue;
            item = queue.front();
        }
        jsPubOptions publishing;
        nats.jsPubOptions_Init(&publishing);
        publishing.MsgId = item.id.constData();
        publishing.MaxWait = publishWaitMs;
        jsPubAck* ack = nullptr;
        jsErrCode code = jsErrCode(0);
        const natsStatus published = nats.js_Publish(&ack, js, item.subject.constData(), item.payload.constData(),
                                                     int(item.payload.size()), &publishing, &code);
        if (published != NATS_OK) {
            // Not stored, or not known to be: the same caption again, with the same id, until it is. Nobody
            // answering for the subject means the stream is gone.
            if (published == NATS_NO_RESPONDERS || code == JSStreamNotFoundErr) {
                streamReady = false;
                // Still nobody once the stream is there: it does not take these subjects.
                if (++unanswered >= unansweredForRefused)
                    report({NatsTrouble::StreamRefused,
                            target.stream + QStringLiteral(" no recibe ") + QString::fromUtf8(item.subject)},
                           true);
                else
                    report({NatsTrouble::StreamAway, lastError(nats, published)}, true);
                pause(unanswered >= unansweredForRefused ? 1000 : 100);
                continue;
            }
            const Fault fault = streamTrouble(nats, connection, published, code);
            report(fault, nats.natsConnection_Status(connection) == NATS_CONN_STATUS_CONNECTED);
            // A stream that refuses is asked again less often than one that only did not answer in time.
            pause(fault.trouble == NatsTrouble::StreamAway || fault.trouble == NatsTrouble::Unreachable ? 250 : 1000);
            continue;
        }
        nats.jsPubAck_Destroy(ack);
        unanswered = 0;
        {
            const std::lock_guard locked(lock);
            // The queue may have let the oldest go meanwhile: only the one published leaves.
            if (!queue.empty() && queue.front().id == item.id)
                queue.pop_front();
            current.waiting = qsizetype(queue.size());
            ++current.published;
        }
        wake.notify_all(); // one waiting in finish() may go
        report({NatsTrouble::None, QString::fromUtf8(url)}, true);
    }
    nats.natsStatistics_Destroy(statistics);
    nats.jsCtx_Destroy(js);
    nats.natsConnection_Destroy(connection);
    nats.natsOptions_Destroy(options);
}

} // namespace lumora
