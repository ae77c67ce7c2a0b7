#include "publishing/NatsPublisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nats/nats.h>
#include <thread>
#include <vector>

namespace lumora {

namespace {

constexpr qint64 nsPerMs = 1'000'000;
constexpr int publishWaitMs = 2000;

QString lastError(natsStatus status)
{
    natsStatus ignored = NATS_OK;
    const char* text = nats_GetLastError(&ignored);
    return QString::fromUtf8(text && *text ? text : natsStatus_GetText(status));
}

// The stream that keeps every run's captions for two days, its copies on several servers, one message per
// id over ten minutes (a caption sent again after a lost acknowledgement is kept once). Made when the
// cluster has none yet.
natsStatus ensureStream(jsCtx* js, const NatsTarget& target, QString* problem)
{
    const QByteArray name = target.stream.toUtf8();
    jsStreamInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus status = js_GetStreamInfo(&info, js, name.constData(), nullptr, &code);
    if (status == NATS_OK) {
        jsStreamInfo_Destroy(info);
        return NATS_OK;
    }
    if (status != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
        *problem = lastError(status);
        return status;
    }
    const QByteArray subjects = (target.prefix + QStringLiteral(".>")).toUtf8();
    const char* subject = subjects.constData();
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = name.constData();
    config.Subjects = &subject;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.MaxAge = 48LL * 3600 * 1000 * nsPerMs;
    config.Duplicates = 10LL * 60 * 1000 * nsPerMs;
    config.AllowDirect = true;
    for (int replicas : {qMax(1, target.replicas), 1}) {
        config.Replicas = replicas;
        status = js_AddStream(&info, js, &config, nullptr, &code);
        if (status == NATS_OK) {
            jsStreamInfo_Destroy(info);
            return NATS_OK;
        }
        *problem = lastError(status);
    }
    return status;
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

    const NatsTarget target;
    const qsizetype queueLimit;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    State current;
    qint64 run = 0;
    std::atomic<bool> stopping{false};
};

QString subjectToken(const QString& language)
{
    QString token;
    for (const QChar c : language.trimmed().toLower())
        token += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return token.isEmpty() ? QStringLiteral("_") : token;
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
    const NatsTarget& target = shared->target;
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("run")},
                              {QStringLiteral("run"), double(runNumber)},
                              {QStringLiteral("time"), double(timeMs)},
                              {QStringLiteral("languages"), languages}};
    shared->enqueue({(target.prefix + QStringLiteral(".runs")).toUtf8(),
                     QJsonDocument(message).toJson(QJsonDocument::Compact), "run-" + QByteArray::number(runNumber)});
}

void NatsPublisher::publish(const Caption& caption, qint64 timeMs)
{
    qint64 runNumber = 0;
    {
        const std::lock_guard locked(shared->lock);
        runNumber = shared->run;
    }
    const NatsTarget& target = shared->target;
    const QString token = subjectToken(caption.language);
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("caption")},
                              {QStringLiteral("run"), double(runNumber)},
                              {QStringLiteral("language"), caption.language},
                              {QStringLiteral("n"), caption.sentence},
                              {QStringLiteral("time"), double(timeMs)},
                              {QStringLiteral("text"), caption.text}};
    shared->enqueue(
        {(target.prefix + QStringLiteral(".captions.") + QString::number(runNumber) + QLatin1Char('.') + token)
             .toUtf8(),
         QJsonDocument(message).toJson(QJsonDocument::Compact),
         QByteArray::number(runNumber) + '-' + token.toUtf8() + '-' + QByteArray::number(caption.sentence)});
}

NatsPublisher::State NatsPublisher::state() const
{
    const std::lock_guard locked(shared->lock);
    return shared->current;
}

void NatsPublisher::Shared::work()
{
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    std::vector<QByteArray> urls;
    for (const QString& server : target.servers)
        urls.push_back(server.trimmed().toUtf8());
    std::vector<const char*> servers;
    bool secure = false;
    for (const QByteArray& url : urls) {
        servers.push_back(url.constData());
        secure = secure || url.startsWith("tls://");
    }
    natsOptions_SetServers(options, servers.data(), int(servers.size()));
    if (secure)
        natsOptions_SetSecure(options, true);
    QString caProblem;
    if (!target.caFile.isEmpty())
        if (const natsStatus status =
                natsOptions_LoadCATrustedCertificates(options, target.caFile.toLocal8Bit().constData());
            status != NATS_OK)
            caProblem = QStringLiteral("CA: ") + target.caFile + QStringLiteral(": ") + lastError(status);
    if (!target.user.isEmpty())
        natsOptions_SetUserInfo(options, target.user.toUtf8().constData(), target.password.toUtf8().constData());
    // Never give up on the cluster, and notice a dead server within seconds.
    natsOptions_SetMaxReconnect(options, -1);
    natsOptions_SetReconnectWait(options, 250);
    natsOptions_SetTimeout(options, 2000);
    natsOptions_SetPingInterval(options, 1000);
    natsOptions_SetMaxPingsOut(options, 2);

    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    bool streamReady = false;
    const auto pause = [this](int ms) {
        std::unique_lock locked(lock);
        wake.wait_for(locked, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    };
    const auto trouble = [this](const QString& problem, bool connected) {
        const std::lock_guard locked(lock);
        current.problem = problem;
        current.connected = connected;
    };
    while (!stopping) {
        if (!connection) {
            const natsStatus status = natsConnection_Connect(&connection, options);
            if (status != NATS_OK) {
                connection = nullptr;
                trouble(caProblem.isEmpty() ? lastError(status) : caProblem, false);
                pause(1000);
                continue;
            }
            natsConnection_JetStream(&js, connection, nullptr);
        }
        const bool connected = natsConnection_Status(connection) == NATS_CONN_STATUS_CONNECTED;
        {
            char url[256] = {};
            natsConnection_GetConnectedUrl(connection, url, sizeof url);
            const std::lock_guard locked(lock);
            current.connected = connected;
            current.server = connected ? QString::fromUtf8(url) : QString();
        }
        if (!connected) {
            pause(200);
            continue;
        }
        if (!streamReady) {
            QString problem;
            streamReady = ensureStream(js, target, &problem) == NATS_OK;
            if (!streamReady) {
                trouble(problem, true);
                pause(1000);
                continue;
            }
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
        jsPubOptions_Init(&publishing);
        publishing.MsgId = item.id.constData();
        publishing.MaxWait = publishWaitMs;
        jsPubAck* ack = nullptr;
        jsErrCode code = jsErrCode(0);
        const natsStatus status = js_Publish(&ack, js, item.subject.constData(), item.payload.constData(),
                                             int(item.payload.size()), &publishing, &code);
        if (status != NATS_OK) {
            // Not stored, or not known to be: the same caption again, with the same id, until it is.
            trouble(lastError(status), natsConnection_Status(connection) == NATS_CONN_STATUS_CONNECTED);
            pause(250);
            continue;
        }
        jsPubAck_Destroy(ack);
        const std::lock_guard locked(lock);
        // The queue may have let the oldest go meanwhile: only the one published leaves.
        if (!queue.empty() && queue.front().id == item.id)
            queue.pop_front();
        current.waiting = qsizetype(queue.size());
        ++current.published;
        current.problem.clear();
    }
    jsCtx_Destroy(js);
    natsConnection_Destroy(connection);
    natsOptions_Destroy(options);
}

} // namespace lumora
