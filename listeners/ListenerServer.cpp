#include "listeners/ListenerServer.h"

#include "listeners/Messages.h"
#include "platform/Platform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace lumora {

namespace {

// Lives on a shard's thread and runs its tasks when woken by an empty event.
class Door : public QObject {
public:
    explicit Door(std::function<void()> run) : tasks(std::move(run)) {}
    // The event itself is not looked at: it only wakes the thread.
    void customEvent(QEvent*) override { tasks(); }

private:
    std::function<void()> tasks;
};

} // namespace

// A shard's thread and the tasks waiting for it. Tasks cross through a standard mutex, and only an empty
// event through Qt, so that the thread sanitizer sees every hand-over between the window and the shards.
// A caption wakes only the shards with phones of its language: the others would wake only to keep it, and a
// wake costs the window's thread and a core of a busy machine. They take it (for the phones that join later)
// before their thread next sleeps, in the order it was asked.
struct ListenerServer::Shard {
    std::thread thread;
    std::mutex lock;
    std::vector<std::shared_ptr<const Task>> tasks; // guarded by lock; one task is shared by every shard
    bool woken = false;                             // guarded by lock: an event is on its way for the tasks
    QHash<QString, int> following;                  // guarded by lock: phones here following each language
    std::atomic<bool> waiting{false};               // tasks wait: read before the thread sleeps
    QObject* door = nullptr;                        // lives on thread: wakes it for the tasks
    std::unique_ptr<ListenerShard> listeners;
    QEventLoop* loop = nullptr;

    // Queues the task; the thread is woken unless the task is for a language none of its phones follow.
    void post(std::shared_ptr<const Task> task, const QString* language = nullptr)
    {
        bool wake = false;
        {
            const std::lock_guard locked(lock);
            tasks.push_back(std::move(task));
            waiting.store(true);
            // A phone that starts following the language after this looks at the queue before its thread
            // sleeps again, under this same lock: the caption reaches it either way, in its place.
            wake = !woken && (language == nullptr || following.value(*language) > 0);
            woken = woken || wake;
        }
        if (wake)
            QCoreApplication::postEvent(door, new QEvent(QEvent::User));
    }
    void post(Task task) { post(std::make_shared<const Task>(std::move(task))); }
    void runTasks()
    {
        std::vector<std::shared_ptr<const Task>> now;
        {
            const std::lock_guard locked(lock);
            now.swap(tasks);
            woken = false;
            waiting.store(false);
        }
        for (const auto& task : now)
            (*task)(*listeners);
    }
    // On the shard's thread, as its phones of a language come and go.
    void countFollowing(const QString& language, int change)
    {
        const std::lock_guard locked(lock);
        int& count = following[language];
        count += change;
        if (count <= 0)
            following.remove(language);
    }
};

ListenerServer::ListenerServer(ListenerLimits limits, QObject* parent)
    : QObject(parent), gate(limits), files(PageFiles::load())
{
    gate.setStateFrame(wire::stateFrame(state, false));
    // Writing a caption out to a thousand phones takes a system call each: a few threads share them, half
    // the cores at most, so that the window and the audio keep theirs (eight on a large machine: the last
    // phone's wait went from 7.1 ms to 5.6-5.9 ms with 2000 phones from four to seven).
    const int count = std::clamp(QThread::idealThreadCount() / 2, 1, 8);
    for (int i = 0; i < count; ++i) {
        auto shard = std::make_unique<Shard>();
        std::promise<void> ready;
        Shard* s = shard.get();
        shard->thread = std::thread([this, s, i, &ready] {
            QThread::currentThread()->setObjectName(QStringLiteral("listeners %1").arg(i));
            QEventLoop loop;
            Door door([s] { s->runTasks(); });
            s->door = &door;
            s->loop = &loop;
            s->listeners = std::make_unique<ListenerShard>(gate, files);
            s->listeners->setFollowingHook(
                [s](const QString& language, int change) { s->countFollowing(language, change); });
            // What was queued without a wake is taken before the thread sleeps again.
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &door, [s] {
                if (s->waiting.load())
                    s->runTasks();
            });
            ready.set_value();
            loop.exec();
            // Made on this thread, so deleted on it too.
            s->listeners.reset();
        });
        ready.get_future().wait();
        shards.push_back(std::move(shard));
    }
}

ListenerServer::~ListenerServer()
{
    stop();
    for (const auto& shard : shards) {
        shard->post([loop = shard->loop](ListenerShard&) { loop->quit(); });
        shard->thread.join();
    }
}

void ListenerServer::toShards(Task task, const QString* language)
{
    // Made once for every shard: what it holds (a caption's frames) is not copied for each.
    const auto shared = std::make_shared<const Task>(std::move(task));
    for (const auto& shard : shards)
        shard->post(shared, language);
}

void ListenerServer::onShards(const Task& task)
{
    std::vector<std::future<void>> done;
    for (const auto& shard : shards) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        shard->post([task, finished](ListenerShard& listeners) {
            task(listeners);
            finished->set_value();
        });
    }
    for (auto& shard : done)
        shard.wait();
}

bool ListenerServer::start(const QHostAddress& address, quint16 port, QString* problem)
{
    stop();
    const QString where = address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ? QStringLiteral("0.0.0.0")
                                                                                           : address.toString();
    QString why;
    const QList<qintptr> sockets = platform::sharedListeningSockets(where, port, int(shards.size()), &why);
    if (sockets.isEmpty()) {
        if (problem)
            *problem = why;
        return false;
    }
    std::vector<std::future<void>> done;
    for (qsizetype i = 0; i < sockets.size(); ++i) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        shards[size_t(i)]->post([socket = sockets[i], finished](ListenerShard& listeners) {
            listeners.listenOn(socket);
            finished->set_value();
        });
    }
    for (auto& shard : done)
        shard.wait();
    listening = quint16(platform::localPort(sockets.first()));
    return true;
}

void ListenerServer::stop()
{
    listening = 0;
    onShards([](ListenerShard& listeners) { listeners.stop(); });
}

void ListenerServer::setLimits(const ListenerLimits& limits)
{
    gate.setLimits(limits);
    toShards([ms = limits.pingMs](ListenerShard& shard) { shard.setPingMs(ms); });
}

void ListenerServer::setLanguages(const QList<ListenerLanguage>& languages)
{
    gate.setOffered(languages);
    toShards([](ListenerShard& shard) { shard.offeredChanged(); });
}

void ListenerServer::setAccessCode(const QString& code)
{
    gate.setAccessCode(code);
}

void ListenerServer::setOverlayStyle(const QJsonObject& style)
{
    const QByteArray frame = wire::styleFrame(style);
    gate.setStyleFrame(frame);
    toShards([frame](ListenerShard& shard) { shard.broadcast(frame); });
}

void ListenerServer::publish(const Caption& caption)
{
    // The frames are made once here and shared by every shard and phone.
    toShards([frames = captionFrames(caption.language, caption.sentence, caption.text)](
                 ListenerShard& shard) { shard.publish(frames); },
             &caption.language);
}

void ListenerServer::correct(const Caption& caption)
{
    toShards([frames = correctionFrames(++edits, caption.language, caption.sentence, caption.text, caption.revision)](
                 ListenerShard& shard) { shard.edit(frames); },
             &caption.language);
}

void ListenerServer::retract(int sentence)
{
    toShards([frames = retractionFrames(++edits, sentence)](ListenerShard& shard) { shard.edit(frames); });
}

void ListenerServer::setState(ServiceState now)
{
    state = now;
    tellState();
}

void ListenerServer::setTranscripts(const QHash<QString, ListenerGate::Transcript>& texts)
{
    gate.setTranscripts(texts);
    transcripts = !texts.isEmpty();
    tellState();
}

void ListenerServer::tellState()
{
    const QByteArray frame = wire::stateFrame(state, transcripts);
    gate.setStateFrame(frame);
    toShards([frame](ListenerShard& shard) { shard.broadcast(frame); });
}

void ListenerServer::clear()
{
    // Sentence numbers start again: the phones learn that what they have belongs to the run before.
    gate.nextRun();
    gate.setTranscripts({});
    transcripts = false;
    edits = 0;
    toShards([](ListenerShard& shard) { shard.clear(); });
}

} // namespace lumora
