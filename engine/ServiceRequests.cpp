// The translation requests on a thread of their own: handed over, sent, read and handed back.
#include "engine/ServiceRequests.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace lumora {

QString outputText(const QByteArray& body)
{
    QString text;
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    for (const QJsonValue item : json.value(QStringLiteral("output")).toArray())
        for (const QJsonValue part : item.toObject().value(QStringLiteral("content")).toArray())
            if (part.toObject().value(QStringLiteral("type")).toString() == QLatin1String("output_text"))
                text += part.toObject().value(QStringLiteral("text")).toString();
    return text;
}

namespace {

// The wake-up of either side: whatever waits is under the mutex.
constexpr QEvent::Type wakeUp = QEvent::User;

} // namespace

// What the caller's thread and the requests' thread hand each other, under one std::mutex (which
// ThreadSanitizer sees); the wake-ups between them are empty events, which carry nothing.
struct ServiceRequests::Shared {
    struct Task {
        enum class Kind { Post, Get, GiveUp };
        quint64 id = 0;
        Kind kind = Kind::Post;
        int manager = 0;
        QNetworkRequest request;
        QByteArray body;
        int deadlineMs = 0;
    };
    std::mutex mutex;
    std::vector<Task> tasks;                                // handed over, not yet taken by the thread
    std::vector<std::pair<quint64, ServiceAnswer>> answers; // read, not yet taken by the caller's thread
    std::atomic<int> alive{0};                              // requests handed over whose reply is not yet deleted

    // Hands a task to the thread, waking it unless a wake-up is already on its way: the requests of one
    // sentence leave together, one wake-up taking them all.
    void handOver(Task task, QObject* receiver)
    {
        bool first = false;
        {
            const std::lock_guard held(mutex);
            first = tasks.empty();
            tasks.push_back(std::move(task));
        }
        if (first)
            QCoreApplication::postEvent(receiver, new QEvent(wakeUp));
    }
};

// The managers and their replies, all on the requests' thread.
class ServiceRequests::Worker : public QObject {
public:
    Worker(std::shared_ptr<Shared> both, QObject& callerInbox) : shared(std::move(both)), inbox(callerInbox) {}
    ~Worker() override
    {
        // Replies given up now reach nobody; deleting the managers deletes them.
        for (const auto& [id, reply] : underWay)
            QObject::disconnect(reply, nullptr, this, nullptr);
        underWay.clear();
        nets.clear();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // On the thread as it starts: the managers belong to it.
    void setUp()
    {
        while (nets.size() < size_t(managers))
            nets.push_back(std::make_unique<QNetworkAccessManager>());
    }

    bool event(QEvent* event) override
    {
        if (event->type() != wakeUp)
            return QObject::event(event);
        std::vector<Shared::Task> taken;
        {
            const std::lock_guard held(shared->mutex);
            taken.swap(shared->tasks);
        }
        for (const Shared::Task& task : taken)
            task.kind == Shared::Task::Kind::GiveUp ? giveUp(task.id) : send(task);
        return true;
    }

private:
    void send(const Shared::Task& task)
    {
        QNetworkAccessManager& net = *nets[size_t(task.manager) % nets.size()];
        QNetworkReply* reply =
            task.kind == Shared::Task::Kind::Get ? net.get(task.request) : net.post(task.request, task.body);
        QObject::connect(reply, &QObject::destroyed, [alive = shared] { --alive->alive; });
        limitReply(reply, task.deadlineMs);
        underWay.emplace(task.id, reply);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, id = task.id, reply] { finished(id, reply); });
    }

    void giveUp(quint64 id)
    {
        const auto found = underWay.find(id);
        if (found == underWay.end())
            return;
        QNetworkReply* reply = found->second;
        underWay.erase(found);
        reply->abort(); // finishes at once, and reaches nobody
    }

    void finished(quint64 id, QNetworkReply* reply)
    {
        reply->deleteLater();
        if (underWay.erase(id) == 0)
            return;
        ServiceAnswer answer;
        answer.reply = readReply(reply);
        answer.failed = reply->error() != QNetworkReply::NoError || answer.reply.status == 0;
        if (answer.failed) {
            answer.errorString = reply->errorString();
        } else {
            answer.text = outputText(answer.reply.body);
            answer.reply.body.clear();
        }
        bool first = false;
        {
            const std::lock_guard held(shared->mutex);
            first = shared->answers.empty();
            shared->answers.emplace_back(id, std::move(answer));
        }
        // Answers that come while the caller's thread is busy wait for the one wake-up already on its way.
        if (first)
            QCoreApplication::postEvent(&inbox, new QEvent(wakeUp));
    }

    std::shared_ptr<Shared> shared;
    QObject& inbox;
    std::vector<std::unique_ptr<QNetworkAccessManager>> nets;
    std::unordered_map<quint64, QNetworkReply*> underWay; // sent and not given up
};

bool ServiceRequests::Inbox::event(QEvent* event)
{
    if (event->type() != wakeUp)
        return QObject::event(event);
    owner.takeAnswers();
    return true;
}

ServiceRequests::ServiceRequests() : shared(std::make_shared<Shared>()), inbox(*this), worker(new Worker(shared, inbox))
{
    thread.setObjectName(QStringLiteral("requests"));
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, [made = worker] { made->setUp(); });
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
}

ServiceRequests::~ServiceRequests()
{
    // The worker is deleted on its thread as the thread ends, and its replies with it.
    thread.quit();
    thread.wait();
}

quint64 ServiceRequests::post(int manager, const QNetworkRequest& request, const QByteArray& body, int deadlineMs,
                              Answered answered)
{
    const quint64 id = ++lastId;
    waiting.emplace(id, std::move(answered));
    ++shared->alive; // from now until its reply is deleted
    shared->handOver({id, Shared::Task::Kind::Post, manager, request, body, deadlineMs}, worker);
    return id;
}

quint64 ServiceRequests::get(int manager, const QNetworkRequest& request, int deadlineMs, Answered answered)
{
    const quint64 id = ++lastId;
    waiting.emplace(id, std::move(answered));
    ++shared->alive;
    shared->handOver({id, Shared::Task::Kind::Get, manager, request, {}, deadlineMs}, worker);
    return id;
}

void ServiceRequests::giveUp(quint64 id)
{
    if (waiting.erase(id) == 0)
        return;
    shared->handOver({id, Shared::Task::Kind::GiveUp, 0, {}, {}, 0}, worker);
}

int ServiceRequests::repliesAlive() const
{
    return shared->alive;
}

void ServiceRequests::takeAnswers()
{
    std::vector<std::pair<quint64, ServiceAnswer>> taken;
    {
        const std::lock_guard held(shared->mutex);
        taken.swap(shared->answers);
    }
    // An answer may give up or send others: each is looked up as its turn comes.
    for (const auto& [id, answer] : taken) {
        const auto found = waiting.find(id);
        if (found == waiting.end())
            continue;
        const Answered answered = std::move(found->second);
        waiting.erase(found);
        if (answered)
            answered(id, answer);
    }
}

} // namespace lumora
