#include "listeners/ListenerShard.h"

#include "listeners/Wire.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <deque>
#include <iterator>

namespace lumora {

namespace {

// How often the shard looks for connections past their time.
constexpr int sweepMs = 250;
// A connection that was answered and told it closes gets this long to read the answer and go.
constexpr int closingMs = 2'000;
// What one connection may take of its shard's thread before the others get a turn.
constexpr qint64 readPerTurn = 64 * 1024;
constexpr qint64 replayPerTurn = 64 * 1024;
// Ready sockets taken from the readiness set at a time.
constexpr int readyPerTurn = 256;
// A phone's past is sent while its queue is below this, so that it never waits in memory.
constexpr qint64 replayQueueBytes = 32 * 1024;
// While accepting fails for want of descriptors, the shard waits this long before it tries again.
constexpr int outOfDescriptorsMs = 100;
// Memory of closed connections goes back to the system once this many have gone.
constexpr int closedBeforeTrim = 64;
constexpr int trimEveryMs = 2'000;

// Every time-out counts on the monotonic clock: a step of the wall clock must neither drop every phone nor
// keep dead ones.
qint64 nowMs()
{
    return Clock::monotonicMs();
}

} // namespace

PageFiles PageFiles::load()
{
    PageFiles files;
    const struct {
        const char* path;
        const char* file;
        const char* type;
    } routes[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/page.js", "page.js", "text/javascript; charset=utf-8"},
        {"/page.css", "page.css", "text/css; charset=utf-8"},
        {"/live.js", "live.js", "text/javascript; charset=utf-8"},
        {"/overlay", "overlay.html", "text/html; charset=utf-8"},
        {"/overlay.js", "overlay.js", "text/javascript; charset=utf-8"},
        {"/overlay.css", "overlay.css", "text/css; charset=utf-8"},
    };
    for (const auto& route : routes) {
        QFile file(QStringLiteral(":/listeners/") + QLatin1String(route.file));
        if (file.open(QIODevice::ReadOnly))
            files.byPath.insert(route.path, {route.type, file.readAll()});
    }
    return files;
}

// One connection on this shard. Its state is one value, and each state has its handlers (handlersOf): what
// the connection does is never worked out from flags.
struct ListenerShard::Connection {
    enum class State {
        ReadingHead, // an HTTP client: a request head under way, or none yet
        Answering,   // an answer is leaving; the next request is read once it has
        LastAnswer,  // the last answer is leaving; the connection half-closes once it has
        Draining,    // half-closed: what the client still sends is read and forgotten until it goes
        Choosing,    // a phone on the WebSocket that follows no language: none chosen, or a wrong code
        Waiting,     // a phone whose language the run does not offer yet: served as soon as it does
        Following,   // a phone following its language, live
        Replaying,   // a phone being sent its past; the live captions reach it there, in their place
        Dropped,     // let go, its socket closed; freed once back in the event loop
    };
    State state = State::ReadingHead;
    quint64 key = 0; // in connections and in the readiness set
    quint32 from = 0;

    explicit Connection(std::unique_ptr<ListenerTransport> transport) : link(std::move(transport)) {}

    // The transport: the client's bytes each way, what waits to leave, and what the event loop watches for.
    Outbound link;
    bool reading = false;        // watched for what it sends
    bool watchingWrites = false; // watched for room in its socket's buffer, while something waits
    // Where the system has no readiness set, a notifier per direction instead.
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray in; // what has come and is not read yet

    // What the gate counts of it.
    bool counted = false;  // in the gate's connections (else turned away, reading why)
    bool listener = false; // among the gate's phones
    bool aged = false;     // told the gate it has been held long

    qint64 connectedMs = 0;
    qint64 headStartedMs = 0;   // a head under way (or none yet after connecting); 0: none
    qsizetype headSearched = 0; // how much of it was looked through for its end
    qint64 activeMs = 0;        // the last request or message
    qint64 closingSinceMs = 0;  // since it entered LastAnswer or Draining

    // As a phone:
    QString language; // followed
    QString wanted;   // asked for before the run offered it: followed as soon as it does
    Language* following = nullptr;
    qsizetype followIndex = -1; // in following->phones
    qint64 windowStartMs = 0;
    int messages = 0;
    int unanswered = 0;   // pings without an answer
    QByteArray fragments; // a text message in pieces
    bool inFragments = false;
    QByteArray pong; // the last ping's payload of this read, answered once the read is done
    bool pongDue = false;
    bool replayWanted = false; // a language was chosen: its past goes once the read is done
    qint64 replayAfter = -1;
    qint64 replayEdit = -1;
    bool replayWaiting = false; // among the replays for the next turn
    qsizetype replayNext = 0;   // while Replaying: the next of following->history to send
    qint64 replayWindowStartMs = 0;
    qint64 replaySpent = 0;

    bool phone() const
    {
        return state == State::Choosing || state == State::Waiting || state == State::Following ||
               state == State::Replaying;
    }
};

const ListenerShard::Handlers& ListenerShard::handlersOf(const Connection& connection)
{
    using State = Connection::State;
    // What comes in, what happens once everything queued has left, and what the sweep does, for each state.
    static const Handlers table[] = {
        /* ReadingHead */ {&ListenerShard::readHead, &ListenerShard::nothing, &ListenerShard::sweepHead},
        /* Answering */ {&ListenerShard::holdInput, &ListenerShard::answerLeft, &ListenerShard::sweepAnswer},
        /* LastAnswer */ {&ListenerShard::forgetInput, &ListenerShard::lastAnswerLeft, &ListenerShard::sweepLastAnswer},
        /* Draining */ {&ListenerShard::forgetInput, &ListenerShard::nothing, &ListenerShard::sweepDraining},
        /* Choosing */ {&ListenerShard::readFrames, &ListenerShard::nothing, &ListenerShard::sweepPhone},
        /* Waiting */ {&ListenerShard::readFrames, &ListenerShard::nothing, &ListenerShard::sweepPhone},
        /* Following */ {&ListenerShard::readFrames, &ListenerShard::nothing, &ListenerShard::sweepPhone},
        /* Replaying */ {&ListenerShard::readFrames, &ListenerShard::pastLeft, &ListenerShard::sweepPhone},
        /* Dropped */ {&ListenerShard::nothing, &ListenerShard::nothing, &ListenerShard::nothing},
    };
    static_assert(std::size(table) == size_t(State::Dropped) + 1);
    return table[size_t(connection.state)];
}

ListenerShard::ListenerShard(ListenerGate& sharedGate, const PageFiles& pageFiles)
    : gate(sharedGate), files(pageFiles), pingMs(sharedGate.limits().pingMs)
{
    for (auto file = files.byPath.cbegin(); file != files.byPath.cend(); ++file)
        routes.insert(file.key(), &ListenerShard::serveFile);
    routes.insert("/live", &ListenerShard::serveLive);
    routes.insert("/languages", &ListenerShard::serveLanguages);
    routes.insert("/transcript", &ListenerShard::serveTranscript);
    readiness = platform::openReadinessSet();
    if (readiness >= 0) {
        ready = std::make_unique<QSocketNotifier>(readiness, QSocketNotifier::Read);
        QObject::connect(ready.get(), &QSocketNotifier::activated, this, [this] { onReady(); });
    }
    sweeper.setInterval(sweepMs);
    QObject::connect(&sweeper, &QTimer::timeout, this, [this] { sweep(); });
}

ListenerShard::~ListenerShard()
{
    stop();
    ready.reset();
    platform::closeReadinessSet(readiness);
}

void ListenerShard::listenOn(qintptr socket)
{
    stop();
    listening = socket;
    accepting = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(accepting.get(), &QSocketNotifier::activated, this, [this] { accept(); });
    nextPingMs = nowMs() + pingMs;
    sweeper.start();
}

void ListenerShard::stop()
{
    connections.forEach([this](Connection& connection) { drop(connection); });
    reap();
    accepting.reset();
    if (listening >= 0)
        platform::closeSocket(listening);
    listening = -1;
    sweeper.stop();
}

void ListenerShard::setPingMs(int ms)
{
    pingMs = ms;
    nextPingMs = qMin(nextPingMs, nowMs() + ms);
}

void ListenerShard::accept()
{
    for (int taken = 0; taken < 256; ++taken) {
        qintptr socket = -1;
        quint32 from = 0;
        const platform::Accepted result = platform::acceptConnection(listening, &socket, &from);
        if (result == platform::Accepted::OutOfDescriptors) {
            // The listening socket stays readable while the backlog waits: look again later, not at once.
            accepting->setEnabled(false);
            QTimer::singleShot(outOfDescriptorsMs, this, [this] {
                if (accepting)
                    accepting->setEnabled(true);
            });
            return;
        }
        if (result != platform::Accepted::Connection)
            return;
        adopt(std::make_unique<SocketTransport>(socket), from);
    }
}

quint64 ListenerShard::adopt(std::unique_ptr<ListenerTransport> transport, quint32 from)
{
    const qint64 now = nowMs();
    auto connection = std::make_unique<Connection>(std::move(transport));
    connection->from = from;
    connection->headStartedMs = now;
    connection->activeMs = now;
    connection->connectedMs = now;
    connection->counted = gate.connect(from);
    if (!connection->counted && !gate.turnAway()) {
        connection->link.transport().close(true);
        return 0;
    }
    Connection& added = *connection;
    added.key = connections.add(std::move(connection));
    watch(added, true, false);
    if (!added.counted) {
        // Full, or this address has its share: a short page says so, rather than a bare close.
        send(added, wire::response(503, "text/html; charset=utf-8", wire::fullPage(), true));
        closeWhenSent(added);
    }
    return added.key;
}

void ListenerShard::onReadable(Connection& connection)
{
    static thread_local char buffer[16 * 1024];
    const qint64 now = nowMs();
    for (qint64 taken = 0;
         connection.reading && connection.state != Connection::State::Dropped && taken < readPerTurn;) {
        const qint64 got = connection.link.transport().receive(buffer, sizeof buffer);
        if (got < 0) {
            drop(connection);
            return;
        }
        if (got == 0)
            break;
        taken += got;
        connection.in.append(buffer, got);
        (this->*handlersOf(connection).received)(connection, now);
    }
    if (connection.state == Connection::State::Dropped)
        return;
    // Once the read is done: one pong for the pings it held, and the past of the last language chosen.
    if (connection.pongDue) {
        connection.pongDue = false;
        send(connection, wire::serverFrame(wire::Pong, std::exchange(connection.pong, {})));
    }
    if (connection.replayWanted && connection.following && connection.state == Connection::State::Following) {
        connection.replayWanted = false;
        startReplay(connection, *connection.following, connection.replayAfter, connection.replayEdit, now);
    }
}

void ListenerShard::onWritable(Connection& connection)
{
    if (connection.state == Connection::State::Dropped)
        return;
    flush(connection);
}

void ListenerShard::nothing(Connection&, qint64) {}

void ListenerShard::holdInput(Connection& connection, qint64)
{
    // One answer at a time: a client that does not read its answers is not read either.
    watch(connection, false, connection.watchingWrites);
}

void ListenerShard::forgetInput(Connection& connection, qint64)
{
    connection.in.clear(); // answered already: what it still sends is read and forgotten
}

void ListenerShard::answerLeft(Connection& connection, qint64 now)
{
    connection.state = Connection::State::ReadingHead;
    watch(connection, true, connection.watchingWrites);
    readHead(connection, now);
}

void ListenerShard::lastAnswerLeft(Connection& connection, qint64 now)
{
    // Half-closed, so the answer is not lost to a reset while the client may still be sending.
    connection.state = Connection::State::Draining;
    connection.closingSinceMs = now;
    connection.link.transport().shutdownSending();
}

void ListenerShard::pastLeft(Connection& connection, qint64)
{
    pumpReplay(connection);
}

void ListenerShard::readHead(Connection& connection, qint64 now)
{
    const ListenerLimits limits = gate.limits();
    while (connection.state == Connection::State::ReadingHead && !connection.in.isEmpty()) {
        if (connection.headStartedMs == 0)
            connection.headStartedMs = now;
        const wire::HeadRead read = wire::readHead(connection.in, limits.headBytes, connection.headSearched);
        if (read.result == wire::HeadRead::NeedMore) {
            connection.headSearched = connection.in.size();
            return;
        }
        connection.headSearched = 0;
        if (read.result != wire::HeadRead::Complete) {
            const bool large = read.result == wire::HeadRead::TooLarge;
            if (send(connection, wire::response(large ? 431 : 400, {}, {}, true)))
                closeWhenSent(connection);
            return;
        }
        connection.in.remove(0, read.consumed);
        connection.headStartedMs = 0;
        connection.activeMs = now;
        const wire::RequestHead& head = read.head;
        const auto route = routes.constFind(head.path);
        // HEAD is answered wherever GET is, with the same head and no body.
        const bool bodyless = head.method == "HEAD";
        std::optional<Answer> answer;
        if (route == routes.cend())
            answer = Answer{404, "text/plain; charset=utf-8", "Not found\n"};
        else if (head.method != "GET" && !bodyless)
            answer = Answer{405, {}, {}};
        else
            answer = (this->*route.value())(connection, head.path, head, now);
        if (!answer)
            return; // the route took the connection over
        // No route takes a body: one is not read, so the connection ends with the answer. So does an upgrade
        // refused, as its client waits for the connection to change or to end.
        const bool close =
            answer->close || !head.keepAlive() || head.contentLength > 0 || head.chunked || head.upgrade();
        if (!send(connection,
                  wire::responseHead(answer->status, answer->type, answer->body.size(), close, answer->extra)) ||
            (!bodyless && !answer->body.isEmpty() && !send(connection, answer->body)))
            return; // the body is shared, not copied: a page's file or the gate's text
        if (close) {
            closeWhenSent(connection);
            return;
        }
        if (connection.link.waiting())
            connection.state = Connection::State::Answering;
    }
}

std::optional<ListenerShard::Answer> ListenerShard::serveFile(Connection&, const QByteArray& path,
                                                              const wire::RequestHead&, qint64)
{
    const PageFiles::File& file = files.byPath[path];
    return Answer{200, file.type, file.body};
}

namespace {

// Where an access code guards what is said, a page of another site a listener opens is not a phone.
bool foreign(ListenerGate& gate, const wire::RequestHead& head)
{
    return gate.codeRequired() && !wire::sameOrigin(head);
}

} // namespace

std::optional<ListenerShard::Answer> ListenerShard::serveLive(Connection& connection, const QByteArray&,
                                                              const wire::RequestHead& head, qint64 now)
{
    if (foreign(gate, head))
        return Answer{403, "text/plain; charset=utf-8", "Another site\n", true};
    const QByteArray key = wire::upgradeKey(head);
    if (key.isEmpty())
        return Answer{400, "text/plain; charset=utf-8", "WebSocket only\n", true};
    if (!gate.enterListener())
        return Answer{503, "text/html; charset=utf-8", wire::fullPage(), true};
    connection.listener = true;
    connection.state = Connection::State::Choosing;
    connection.windowStartMs = now;
    if (send(connection, wire::upgradeResponse(key)) && send(connection, gate.runFrame()))
        for (const QByteArray& frame : {gate.stateFrame(), gate.styleFrame()})
            if (!frame.isEmpty() && !send(connection, frame))
                break;
    if (connection.phone() && !connection.in.isEmpty())
        readFrames(connection, now);
    return std::nullopt;
}

std::optional<ListenerShard::Answer> ListenerShard::serveLanguages(Connection& connection, const QByteArray&,
                                                                   const wire::RequestHead& head, qint64)
{
    if (foreign(gate, head) || !gate.admits(connection.from, wire::queryValue(head.query, "code")))
        return Answer{403, "application/json", R"({"error":"code"})"};
    return Answer{200, "application/json", gate.offeredJson()};
}

std::optional<ListenerShard::Answer> ListenerShard::serveTranscript(Connection& connection, const QByteArray&,
                                                                    const wire::RequestHead& head, qint64)
{
    // The text of the run just ended, in one language: only what the program made of its own record.
    if (foreign(gate, head) || !gate.admits(connection.from, wire::queryValue(head.query, "code")))
        return Answer{403, "text/plain; charset=utf-8", "Access code\n"};
    const ListenerGate::Transcript text = gate.transcript(wire::queryValue(head.query, "lang"));
    if (text.text.isEmpty())
        return Answer{404, "text/plain; charset=utf-8", "No text\n"};
    return Answer{200, "text/plain; charset=utf-8", text.text, false,
                  "Content-Disposition: attachment; filename=\"lumora.txt\"; filename*=UTF-8''" + text.fileName +
                      "\r\n"};
}

void ListenerShard::readFrames(Connection& connection, qint64 now)
{
    const ListenerLimits limits = gate.limits();
    while (connection.phone()) {
        wire::ClientFrame frame = wire::takeClientFrame(connection.in, quint64(limits.messageBytes));
        switch (frame.result) {
        case wire::ClientFrame::NeedMore:
            return;
        case wire::ClientFrame::TooLarge:
            return closeWith(connection, wire::closeTooBig);
        case wire::ClientFrame::Unmasked:
        case wire::ClientFrame::Malformed:
            return closeWith(connection, wire::closeProtocolError);
        case wire::ClientFrame::Frame:
            break;
        }
        connection.unanswered = 0;
        // Control frames count against what a phone may send, so that a flood of them ends it.
        if ((frame.opcode & 0x08) && !counted(connection, now))
            return;
        switch (frame.opcode) {
        case wire::Ping:
            // Only the last ping of a read is answered: a flood of them costs one pong.
            connection.pong = std::move(frame.payload);
            connection.pongDue = true;
            continue;
        case wire::Pong:
            continue;
        case wire::Close:
            return closeWith(connection, wire::closeAnswer(frame.payload));
        case wire::Binary:
            return drop(connection); // a phone sends text
        case wire::Text:
            if (connection.inFragments)
                return closeWith(connection, wire::closeProtocolError);
            connection.fragments = frame.payload;
            connection.inFragments = !frame.fin;
            break;
        case wire::Continuation:
            if (!connection.inFragments)
                return closeWith(connection, wire::closeProtocolError);
            connection.fragments += frame.payload;
            connection.inFragments = !frame.fin;
            break;
        }
        if (connection.fragments.size() > limits.messageBytes)
            return closeWith(connection, wire::closeTooBig);
        if (connection.inFragments)
            continue;
        if (!QByteArrayView(connection.fragments).isValidUtf8())
            return closeWith(connection, wire::closeBadText);
        connection.activeMs = now;
        onMessage(connection, std::exchange(connection.fragments, {}), now);
    }
}

void ListenerShard::closeWith(Connection& connection, quint16 code)
{
    connection.pongDue = false;
    connection.replayWanted = false;
    if (send(connection, wire::closeFrame(code)))
        closeWhenSent(connection);
}

bool ListenerShard::counted(Connection& connection, qint64 now)
{
    // A phone sends nothing but its language, the last sentence it has and an answer to a ping now and then:
    // more than a few a minute is not a phone.
    if (now - connection.windowStartMs > 60'000) {
        connection.windowStartMs = now;
        connection.messages = 0;
    }
    if (++connection.messages <= gate.limits().messagesPerMinute)
        return true;
    drop(connection);
    return false;
}

void ListenerShard::onMessage(Connection& connection, const QByteArray& text, qint64 now)
{
    if (!counted(connection, now))
        return;
    const wire::PhoneRequest request = wire::readPhoneRequest(text);
    if (!gate.admits(connection.from, request.code)) {
        follow(connection, {});
        send(connection, wire::codeFrame());
        return;
    }
    // A resume point of another run counts for nothing here.
    const bool sameRun = request.run == gate.run();
    connection.replayAfter = sameRun ? request.after : -1;
    connection.replayEdit = sameRun ? request.edit : -1;
    if (request.language.isEmpty()) {
        follow(connection, {});
        send(connection, wire::unknownLanguageFrame());
        return;
    }
    if (!servable(request.language)) {
        // Asked before the run offers it (a page kept open across a restart, say): the choice is kept and
        // served as soon as the language is offered, so that no phone waits for ever on a question unasked.
        follow(connection, {});
        connection.wanted = request.language;
        connection.state = Connection::State::Waiting;
        send(connection, wire::unknownLanguageFrame());
        return;
    }
    follow(connection, request.language);
    // The past is sent once what came in one read is read: of a burst of choices only the last one's.
    connection.replayWanted = true;
    send(connection, wire::followingFrame(gate.run(), request.language));
}

bool ListenerShard::servable(const QString& language) const
{
    if (gate.offers(language))
        return true;
    // The run before's captions are still served until the next run begins.
    const auto kept = languages.find(language);
    return kept != languages.end() && !kept->second.history.empty();
}

void ListenerShard::offeredChanged()
{
    const qint64 now = nowMs();
    connections.forEach([&](Connection& phone) {
        if (phone.state == Connection::State::Waiting && gate.offers(phone.wanted)) {
            follow(phone, std::exchange(phone.wanted, {}));
            if (send(phone, wire::followingFrame(gate.run(), phone.language)))
                startReplay(phone, *phone.following, phone.replayAfter, phone.replayEdit, now);
        } else if ((phone.state == Connection::State::Following || phone.state == Connection::State::Replaying) &&
                   !servable(phone.language)) {
            // The new run does not offer what it followed: it waits for it, and is told so it may choose.
            const QString language = phone.language;
            follow(phone, {});
            phone.wanted = language;
            phone.state = Connection::State::Waiting;
            phone.replayAfter = phone.replayEdit = -1;
            send(phone, wire::unknownLanguageFrame());
        }
    });
    reap();
}

void ListenerShard::setFollowingHook(std::function<void(const QString&, int)> hook)
{
    followingChanged = std::move(hook);
}

void ListenerShard::leaveLanguage(Connection& connection)
{
    if (!connection.following)
        return;
    if (followingChanged)
        followingChanged(connection.language, -1);
    std::vector<Connection*>& phones = connection.following->phones;
    phones[size_t(connection.followIndex)] = phones.back();
    phones[size_t(connection.followIndex)]->followIndex = connection.followIndex;
    phones.pop_back();
    connection.following = nullptr;
    connection.followIndex = -1;
}

void ListenerShard::follow(Connection& connection, const QString& language)
{
    leaveLanguage(connection);
    connection.wanted.clear();
    gate.follow(connection.language, language);
    connection.language = language;
    if (!connection.phone())
        return;
    connection.state = language.isEmpty() ? Connection::State::Choosing : Connection::State::Following;
    if (language.isEmpty())
        return;
    Language& followed = languages[language];
    connection.following = &followed;
    connection.followIndex = qsizetype(followed.phones.size());
    followed.phones.push_back(&connection);
    if (followingChanged)
        followingChanged(language, +1);
}

void ListenerShard::startReplay(Connection& connection, Language& language, qint64 after, qint64 edit, qint64 now)
{
    // However often a phone switches, its past costs at most so many bytes a minute; when that is short,
    // the newest captions go, as those are the ones a reader wants.
    const ListenerLimits limits = gate.limits();
    if (now - connection.replayWindowStartMs > 60'000) {
        connection.replayWindowStartMs = now;
        connection.replaySpent = 0;
    }
    // A phone coming back has sentences up to `after`: it is sent what changed among those meanwhile, as
    // the rest come with their last text.
    if (after >= 0) {
        QByteArray missed;
        for (const EditFrames& change : edits)
            if (change.edit > edit && change.sentence <= after &&
                (change.language.isEmpty() || change.language == connection.language) &&
                connection.replaySpent + missed.size() + change.live.size() <= limits.replayBytesPerMinute)
                missed += change.live;
        connection.replaySpent += missed.size();
        if (!missed.isEmpty() && !send(connection, missed))
            return;
    }
    const auto& history = language.history;
    auto first = std::upper_bound(history.begin(), history.end(), after,
                                  [](qint64 n, const Language::Entry& entry) { return n < entry.sentence; });
    if (first == history.end())
        return;
    const qint64 left = limits.replayBytesPerMinute - connection.replaySpent;
    const qint64 total = history.back().bytesUpTo;
    const auto bytesBefore = [](const Language::Entry& entry) { return entry.bytesUpTo - entry.before.size(); };
    if (total - bytesBefore(*first) > left)
        first = std::lower_bound(first, history.end(), total - left, [&](const Language::Entry& entry, qint64 start) {
            return bytesBefore(entry) < start;
        });
    if (first == history.end())
        return;
    connection.state = Connection::State::Replaying;
    connection.replayNext = first - history.begin();
    pumpReplay(connection);
}

void ListenerShard::pumpReplay(Connection& connection)
{
    if (connection.state != Connection::State::Replaying || !connection.following)
        return;
    // The slice leaves in one write: a caption at a time would cost a system call and a packet each.
    const auto& history = connection.following->history;
    QByteArray slice;
    while (connection.replayNext < qsizetype(history.size()) &&
           connection.link.queued() + slice.size() < replayQueueBytes && slice.size() < replayPerTurn) {
        const QByteArray& frame = history[size_t(connection.replayNext++)].before;
        slice += frame;
        connection.replaySpent += frame.size();
    }
    if (!slice.isEmpty() && !send(connection, slice))
        return;
    if (connection.state != Connection::State::Replaying)
        return;
    if (connection.replayNext >= qsizetype(history.size())) {
        connection.state = Connection::State::Following;
        return;
    }
    // The rest follows when the socket has taken this, or after the other connections had their turn.
    if (connection.link.queued() < replayQueueBytes && !connection.replayWaiting) {
        connection.replayWaiting = true;
        replays.push_back(connection.key);
        if (!replayQueued) {
            replayQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    replayQueued = false;
                    for (const quint64 key : std::exchange(replays, {}))
                        if (Connection* waiting = connections.find(key)) {
                            waiting->replayWaiting = false;
                            pumpReplay(*waiting);
                        }
                    reap();
                },
                Qt::QueuedConnection);
        }
    }
}

bool ListenerShard::send(Connection& connection, const QByteArray& bytes)
{
    return send(connection, bytes, gate.limits().sendQueueBytes);
}

bool ListenerShard::send(Connection& connection, const QByteArray& bytes, qint64 queueBytes)
{
    if (connection.state == Connection::State::Dropped)
        return false;
    // A phone that stopped reading is let go before its backlog can grow without bound.
    if (connection.link.queued() + bytes.size() > queueBytes && connection.phone()) {
        drop(connection);
        return false;
    }
    const bool waited = connection.link.waiting();
    if (!connection.link.write(bytes)) {
        drop(connection);
        return false;
    }
    // The write notifier is on only while the system's buffer for this socket is full.
    if (!waited && connection.link.waiting())
        watch(connection, connection.reading, true);
    return connection.state != Connection::State::Dropped;
}

void ListenerShard::watch(Connection& connection, bool read, bool write)
{
    // Changed only when the connection's state does (its buffer fills or empties), not once per caption.
    if (connection.reading == read && connection.watchingWrites == write)
        return;
    connection.reading = read;
    connection.watchingWrites = write;
    const qintptr socket = connection.link.transport().descriptor();
    if (socket < 0)
        return; // the fuzzer's: it reports readiness itself
    if (readiness >= 0) {
        if (!platform::watchSocket(readiness, socket, read, write, connection.key) &&
            connection.state != Connection::State::Dropped)
            drop(connection);
        return;
    }
    const quint64 key = connection.key;
    if (read && !connection.readable) {
        connection.readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(connection.readable.get(), &QSocketNotifier::activated, this, [this, key] { readable(key); });
    }
    if (write && !connection.writable) {
        connection.writable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        QObject::connect(connection.writable.get(), &QSocketNotifier::activated, this, [this, key] { writable(key); });
    }
    if (connection.readable)
        connection.readable->setEnabled(read);
    if (connection.writable)
        connection.writable->setEnabled(write);
}

void ListenerShard::readable(quint64 key)
{
    if (Connection* connection = connections.find(key); connection && connection->reading)
        onReadable(*connection);
    reap();
}

void ListenerShard::writable(quint64 key)
{
    if (Connection* connection = connections.find(key); connection && connection->watchingWrites)
        onWritable(*connection);
    reap();
}

void ListenerShard::onReady()
{
    // Level-triggered: what is left past this turn is reported again on the next.
    platform::SocketReady sockets[readyPerTurn];
    const int count = platform::readySockets(readiness, sockets, readyPerTurn);
    for (int i = 0; i < count; ++i) {
        // Each event's connection is looked up by its key, which a connection freed earlier in the batch no
        // longer matches: what is gone is freed at once, and its stale events find nothing.
        Connection* connection = connections.find(sockets[i].key);
        if (!connection)
            continue;
        if (connection->reading && (sockets[i].readable || sockets[i].failed))
            onReadable(*connection);
        if (connection->watchingWrites && (sockets[i].writable || sockets[i].failed))
            onWritable(*connection);
        reap();
    }
}

void ListenerShard::flush(Connection& connection)
{
    if (!connection.link.flush()) {
        drop(connection);
        return;
    }
    if (connection.link.waiting()) {
        watch(connection, connection.reading, true);
        return;
    }
    watch(connection, connection.reading, false);
    (this->*handlersOf(connection).sent)(connection, nowMs());
}

void ListenerShard::closeWhenSent(Connection& connection)
{
    if (connection.state == Connection::State::Dropped || connection.state == Connection::State::LastAnswer ||
        connection.state == Connection::State::Draining)
        return;
    // A phone told it closes follows nothing more; the gate counts it until it is gone.
    leaveLanguage(connection);
    connection.wanted.clear();
    connection.state = Connection::State::LastAnswer;
    connection.closingSinceMs = nowMs();
    connection.in.clear();
    watch(connection, true, connection.watchingWrites);
    if (!connection.link.waiting())
        flush(connection);
}

void ListenerShard::drop(Connection& connection, bool reset)
{
    if (connection.state == Connection::State::Dropped)
        return;
    // Only marked here: a loop over the phones may be under way. The rest is done in reap().
    connection.state = Connection::State::Dropped;
    watch(connection, false, false);
    if (connection.listener)
        gate.leaveListener(connection.language);
    if (connection.counted)
        gate.disconnect(connection.from, connection.aged);
    connection.link.transport().close(reset);
    connection.link.clear();
    connection.in.clear();
    dropped.push_back(connection.key);
    ++closedSinceTrim;
    if (!reapQueued) {
        reapQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { reap(); }, Qt::QueuedConnection);
    }
}

void ListenerShard::reap()
{
    reapQueued = false;
    for (const quint64 key : std::exchange(dropped, {})) {
        Connection* gone = connections.find(key);
        if (!gone)
            continue;
        leaveLanguage(*gone);
        if (!gone->counted)
            gate.turnedAwayGone();
        connections.remove(key);
    }
}

void ListenerShard::publish(const CaptionFrames& caption)
{
    Language& language = languages[caption.language];
    const qint64 before = language.history.empty() ? 0 : language.history.back().bytesUpTo;
    language.history.push_back({caption.sentence, caption.before, before + caption.before.size()});
    // The limit is read once for the caption, not under the gate's lock for every phone.
    const qint64 queueBytes = gate.limits().sendQueueBytes;
    // A phone still being sent its past gets this caption from there, in its place.
    for (Connection* phone : language.phones)
        if (phone->state == Connection::State::Following)
            send(*phone, caption.live, queueBytes);
    reap();
}

void ListenerShard::recount(Language& language, size_t from)
{
    qint64 bytes = from == 0 ? 0 : language.history[from - 1].bytesUpTo;
    for (size_t i = from; i < language.history.size(); ++i) {
        bytes += language.history[i].before.size();
        language.history[i].bytesUpTo = bytes;
    }
}

void ListenerShard::edit(const EditFrames& change)
{
    edits.push_back(change);
    const qint64 queueBytes = gate.limits().sendQueueBytes;
    const auto changeIn = [&](Language& language) {
        auto& history = language.history;
        const auto at = std::lower_bound(history.begin(), history.end(), change.sentence,
                                         [](const Language::Entry& entry, int n) { return entry.sentence < n; });
        const bool there = at != history.end() && at->sentence == change.sentence;
        if (!there && change.before.isEmpty())
            return;
        const size_t from = size_t(at - history.begin());
        if (!there) {
            // A correction of a sentence taken back is the operator's undo: it goes back in its place.
            history.insert(at, {change.sentence, change.before, 0});
            for (Connection* phone : language.phones)
                if (phone->state == Connection::State::Replaying && phone->replayNext > qsizetype(from))
                    ++phone->replayNext;
        } else if (change.before.isEmpty()) {
            history.erase(at);
            // A phone being sent its past further on keeps its place in it.
            for (Connection* phone : language.phones)
                if (phone->state == Connection::State::Replaying && phone->replayNext > qsizetype(from))
                    --phone->replayNext;
        } else {
            at->before = change.before;
        }
        recount(language, from);
    };
    // Every phone of the language, those still being sent their past too: one that has not reached the
    // sentence yet leaves the correction aside and gets the new text in its place.
    const auto tell = [&](Language& language) {
        for (Connection* phone : language.phones)
            if (phone->state == Connection::State::Following || phone->state == Connection::State::Replaying)
                send(*phone, change.live, queueBytes);
    };
    if (!change.language.isEmpty()) {
        Language& language = languages[change.language];
        changeIn(language);
        tell(language);
    } else {
        for (auto& [name, language] : languages) {
            changeIn(language);
            tell(language);
        }
    }
    reap();
}

void ListenerShard::clear()
{
    edits.clear();
    for (auto& [name, language] : languages)
        language.history.clear();
    connections.forEach([](Connection& connection) {
        if (connection.state == Connection::State::Replaying)
            connection.state = Connection::State::Following;
        // What a waiting phone had belongs to the run before.
        if (connection.state == Connection::State::Waiting)
            connection.replayAfter = connection.replayEdit = -1;
    });
    broadcast(gate.runFrame());
}

void ListenerShard::broadcast(const QByteArray& frame)
{
    const qint64 queueBytes = gate.limits().sendQueueBytes;
    connections.forEach([&](Connection& connection) {
        if (connection.phone())
            send(connection, frame, queueBytes);
    });
    reap();
}

void ListenerShard::shed()
{
    const QList<quint32> from = gate.shedding();
    if (from.isEmpty())
        return;
    // Of each address asked, its connections here longest-held first.
    std::vector<Connection*> candidates;
    connections.forEach([&](Connection& connection) {
        if (connection.state != Connection::State::Dropped && connection.aged && from.contains(connection.from))
            candidates.push_back(&connection);
    });
    std::sort(candidates.begin(), candidates.end(),
              [](const Connection* a, const Connection* b) { return a->connectedMs < b->connectedMs; });
    for (Connection* held : candidates)
        if (gate.claimShed(held->from))
            drop(*held);
}

void ListenerShard::sweepHead(Connection& connection, qint64 now)
{
    // A head must be whole in time however slowly it trickles; a connection between requests may wait a
    // while, not for ever.
    const ListenerLimits limits = gate.limits();
    const bool headLate = connection.headStartedMs != 0 && now - connection.headStartedMs > limits.headMs;
    const bool idleTooLong = connection.headStartedMs == 0 && now - connection.activeMs > limits.idleMs;
    if (headLate || idleTooLong)
        drop(connection);
}

void ListenerShard::sweepAnswer(Connection& connection, qint64 now)
{
    // An answer that does not leave because the client does not read it is let go as well.
    if (now - connection.activeMs > gate.limits().idleMs)
        drop(connection);
}

void ListenerShard::sweepLastAnswer(Connection& connection, qint64 now)
{
    // Told it closes, and still not reading what it was answered.
    if (now - connection.closingSinceMs > closingMs)
        drop(connection, true);
}

void ListenerShard::sweepDraining(Connection& connection, qint64 now)
{
    if (now - connection.closingSinceMs > closingMs)
        drop(connection);
}

void ListenerShard::sweepPhone(Connection& connection, qint64 now)
{
    if (now < nextPingMs)
        return;
    // A phone that went away without a word answers no ping: after two it is let go.
    static const QByteArray ping = wire::serverFrame(wire::Ping, {});
    if (++connection.unanswered > 2)
        drop(connection);
    else
        send(connection, ping);
}

void ListenerShard::sweep()
{
    sweepAt(nowMs());
}

void ListenerShard::sweepAt(qint64 now)
{
    connections.forEach([&](Connection& connection) {
        if (connection.counted && !connection.aged && now - connection.connectedMs > gate.limits().heldLongMs) {
            connection.aged = true;
            gate.aged(connection.from);
        }
        (this->*handlersOf(connection).swept)(connection, now);
    });
    if (now >= nextPingMs)
        nextPingMs = now + pingMs;
    shed();
    reap();
    if (closedSinceTrim >= closedBeforeTrim && now - lastTrimMs > trimEveryMs) {
        // Thousands of connections gone leave their memory with the allocator: the program gives it back.
        closedSinceTrim = 0;
        lastTrimMs = now;
        platform::releaseFreeMemory();
    }
}

bool ListenerShard::holds(quint64 key) const
{
    const Connection* connection = connections.find(key);
    if (!connection)
        return true;
    const Connection& c = *connection;
    using State = Connection::State;
    // What each state promises of the rest of the connection.
    const bool queueTrue = c.link.consistent();
    const bool phoneTrue = c.phone() == c.listener || c.state == State::LastAnswer || c.state == State::Draining ||
                           c.state == State::Dropped;
    const bool followingTrue = (c.following != nullptr) == (c.state == State::Following || c.state == State::Replaying);
    const bool waitingTrue = (c.state == State::Waiting) == !c.wanted.isEmpty();
    const bool boundedTrue =
        c.in.size() <= gate.limits().headBytes + 16 * 1024 + gate.limits().messageBytes + 14 &&
        c.link.queued() <= gate.limits().sendQueueBytes + 64 * 1024 + gate.limits().headBytes + 1024 * 1024;
    const bool reading = c.state != State::ReadingHead || !c.link.waiting();
    return queueTrue && phoneTrue && followingTrue && waitingTrue && boundedTrue && reading;
}

} // namespace lumora
