#include "listeners/ListenerShard.h"

#include "listeners/Wire.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <algorithm>
#include <deque>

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

QByteArray textFrame(const QJsonObject& message)
{
    return wire::serverFrame(wire::Text, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

const QByteArray& unknownLanguageFrame()
{
    static const QByteArray frame = textFrame({{QStringLiteral("type"), QStringLiteral("unknown language")}});
    return frame;
}

const QByteArray& codeFrame()
{
    static const QByteArray frame = textFrame({{QStringLiteral("type"), QStringLiteral("code")}});
    return frame;
}

} // namespace

CaptionFrames captionFrames(const QString& language, int sentence, const QString& text, int revision)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("caption")},
                        {QStringLiteral("language"), language},
                        {QStringLiteral("n"), sentence},
                        {QStringLiteral("text"), text}};
    if (revision > 0)
        message[QStringLiteral("revision")] = revision;
    CaptionFrames frames{language, sentence, textFrame(message), {}};
    message[QStringLiteral("before")] = true;
    frames.before = textFrame(message);
    return frames;
}

EditFrames correctionFrames(qint64 edit, const QString& language, int sentence, const QString& text, int revision)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("correction")},
                              {QStringLiteral("language"), language},
                              {QStringLiteral("n"), sentence},
                              {QStringLiteral("revision"), revision},
                              {QStringLiteral("edit"), double(edit)},
                              {QStringLiteral("text"), text}};
    return {edit, language, sentence, textFrame(message), captionFrames(language, sentence, text, revision).before};
}

EditFrames retractionFrames(qint64 edit, int sentence)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("retract")},
                              {QStringLiteral("n"), sentence},
                              {QStringLiteral("edit"), double(edit)}};
    return {edit, {}, sentence, textFrame(message), {}};
}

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

// One connection on this shard: an HTTP client until it asks for the WebSocket at /live.
struct ListenerShard::Connection {
    enum class State { Http, WebSocket, Closing };
    qintptr socket = -1;
    quint32 from = 0;
    bool counted = false; // in the gate's connections
    State state = State::Http;
    bool closed = false;
    bool reading = false;        // watched for what it sends
    bool watchingWrites = false; // watched for room in its socket's buffer, while something waits
    // Where the system has no readiness set, a notifier per direction instead.
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray in;              // what has come and is not read yet
    std::deque<QByteArray> out; // what is to leave, in order; the first is part written
    qsizetype outOffset = 0;
    qint64 queued = 0;          // bytes in out not written yet
    bool closeAfter = false;    // once out is empty, the connection closes
    qint64 headStartedMs = 0;   // a head under way (or none yet after connecting); 0: none
    qsizetype headSearched = 0; // how much of it was looked through for its end
    qint64 activeMs = 0;        // the last request or message
    qint64 connectedMs = 0;
    bool aged = false; // told the gate it has been held long
    qint64 closingSinceMs = 0;
    qint64 closeAfterSinceMs = 0;
    // As a phone:
    bool listener = false;
    QString language;
    QString wanted; // asked for before the run offered it: followed as soon as it does
    Language* following = nullptr;
    qsizetype followIndex = -1; // in following->phones
    qint64 windowStartMs = 0;
    int messages = 0;
    int unanswered = 0;   // pings without an answer
    QByteArray fragments; // a text message in pieces
    bool inFragments = false;
    QByteArray pong; // the last ping's payload of this read, answered once the read is done
    bool pongDue = false;
    // Its past being sent: from replayNext of following->history.
    bool replaying = false;
    bool replayWanted = false; // a language was chosen: its past goes once the read is done
    qint64 replayAfter = -1;
    qint64 replayEdit = -1;
    bool replayWaiting = false; // among the replays for the next turn
    qsizetype replayNext = 0;
    qint64 replayWindowStartMs = 0;
    qint64 replaySpent = 0;
};

ListenerShard::ListenerShard(ListenerGate& sharedGate, const PageFiles& pageFiles)
    : gate(sharedGate), files(pageFiles), pingMs(sharedGate.limits().pingMs)
{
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
    for (auto& [key, connection] : connections)
        if (!connection->closed)
            drop(*connection);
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
    const qint64 now = nowMs();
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
        auto connection = std::make_unique<Connection>();
        Connection& added = *connection;
        added.socket = socket;
        added.from = from;
        added.headStartedMs = now;
        added.activeMs = now;
        added.connectedMs = now;
        added.counted = gate.connect(from);
        if (!added.counted && !gate.turnAway()) {
            platform::closeSocket(socket, true);
            continue;
        }
        connections.emplace(&added, std::move(connection));
        watch(added, true, false);
        if (!added.counted) {
            // Full, or this address has its share: a short page says so, rather than a bare close.
            send(added, wire::response(503, "text/html; charset=utf-8", wire::fullPage(), true));
            closeWhenSent(added);
        }
    }
}

void ListenerShard::onReadable(Connection& connection)
{
    static thread_local char buffer[16 * 1024];
    const qint64 now = nowMs();
    for (qint64 taken = 0; !connection.closed && taken < readPerTurn;) {
        const qint64 got = platform::receiveSome(connection.socket, buffer, sizeof buffer);
        if (got < 0) {
            drop(connection);
            return;
        }
        if (got == 0)
            break;
        taken += got;
        if (connection.state == Connection::State::Http && !connection.out.empty()) {
            connection.in.append(buffer, got);
            watch(connection, false, connection.watchingWrites); // again once its answer has left
            return;
        }
        if (connection.state == Connection::State::Closing)
            continue; // answered already: what it still sends is read and forgotten
        connection.in.append(buffer, got);
        if (connection.state == Connection::State::Http)
            readHttp(connection, now);
        else
            readFrames(connection, now);
    }
    if (connection.pongDue && !connection.closed) {
        connection.pongDue = false;
        send(connection, wire::serverFrame(wire::Pong, std::exchange(connection.pong, {})));
    }
    if (connection.replayWanted && !connection.closed && connection.following) {
        connection.replayWanted = false;
        startReplay(connection, *connection.following, connection.replayAfter, connection.replayEdit, now);
    }
}

void ListenerShard::readHttp(Connection& connection, qint64 now)
{
    const ListenerLimits limits = gate.limits();
    // One answer at a time: a client that does not read its answers is not read either.
    while (connection.state == Connection::State::Http && !connection.closeAfter && !connection.in.isEmpty() &&
           connection.out.empty()) {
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
            send(connection, wire::response(large ? 431 : 400, {}, {}, true));
            closeWhenSent(connection);
            return;
        }
        connection.in.remove(0, read.consumed);
        connection.headStartedMs = 0;
        connection.activeMs = now;
        const wire::RequestHead& head = read.head;
        // No route takes a body: one is not read, so the connection ends with the answer. So does an upgrade
        // refused, as its client waits for the connection to change or to end.
        bool close = !head.keepAlive() || head.contentLength > 0 || head.chunked || head.upgrade();
        // HEAD is answered wherever GET is, with the same head and no body.
        const bool bodyless = head.method == "HEAD";
        const auto reply = [&](int status, const QByteArray& type, const QByteArray& body, bool closing = false,
                               const QByteArray& extra = {}) {
            close = close || closing;
            if (send(connection, wire::responseHead(status, type, body.size(), close, extra)) && !bodyless &&
                !body.isEmpty())
                send(connection, body); // shared, not copied: a page's file or the gate's text
        };
        const auto file = files.byPath.constFind(head.path);
        const bool known = file != files.byPath.cend() || head.path == "/languages" || head.path == "/live" ||
                           head.path == "/transcript";
        // Where an access code guards what is said, a page of another site a listener opens is not a phone.
        const bool guarded = head.path == "/languages" || head.path == "/live" || head.path == "/transcript";
        if (!known) {
            reply(404, "text/plain; charset=utf-8", "Not found\n");
        } else if (head.method != "GET" && !bodyless) {
            reply(405, {}, {});
        } else if (guarded && gate.codeRequired() && !wire::sameOrigin(head)) {
            reply(403, "text/plain; charset=utf-8", "Another site\n", head.path == "/live");
        } else if (head.path == "/live") {
            const QByteArray key = wire::upgradeKey(head);
            if (key.isEmpty()) {
                reply(400, "text/plain; charset=utf-8", "WebSocket only\n", true);
            } else if (!gate.enterListener()) {
                reply(503, "text/html; charset=utf-8", wire::fullPage(), true);
            } else {
                connection.listener = true;
                connection.state = Connection::State::WebSocket;
                connection.windowStartMs = now;
                if (send(connection, wire::upgradeResponse(key)) && send(connection, gate.runFrame()))
                    for (const QByteArray& frame : {gate.stateFrame(), gate.styleFrame()})
                        if (!frame.isEmpty() && !send(connection, frame))
                            break;
                if (!connection.closed && !connection.in.isEmpty())
                    readFrames(connection, now);
                return;
            }
        } else if (head.path == "/languages") {
            if (!gate.admits(connection.from, wire::queryValue(head.query, "code")))
                reply(403, "application/json", R"({"error":"code"})");
            else
                reply(200, "application/json", gate.offeredJson());
        } else if (head.path == "/transcript") {
            // The text of the run just ended, in one language: only what the program made of its own record.
            const ListenerGate::Transcript text = gate.transcript(wire::queryValue(head.query, "lang"));
            if (!gate.admits(connection.from, wire::queryValue(head.query, "code")))
                reply(403, "text/plain; charset=utf-8", "Access code\n");
            else if (text.text.isEmpty())
                reply(404, "text/plain; charset=utf-8", "No text\n");
            else
                reply(200, "text/plain; charset=utf-8", text.text, false,
                      "Content-Disposition: attachment; filename=\"lumora.txt\"; filename*=UTF-8''" + text.fileName +
                          "\r\n");
        } else {
            reply(200, file->type, file->body);
        }
        if (connection.closed)
            return;
        if (close) {
            closeWhenSent(connection);
            return;
        }
    }
}

void ListenerShard::readFrames(Connection& connection, qint64 now)
{
    const ListenerLimits limits = gate.limits();
    while (connection.state == Connection::State::WebSocket && !connection.closed && !connection.closeAfter) {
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
        onMessage(connection, std::exchange(connection.fragments, {}));
    }
}

void ListenerShard::closeWith(Connection& connection, quint16 code)
{
    connection.pongDue = false;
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

void ListenerShard::onMessage(Connection& connection, const QByteArray& text)
{
    if (!counted(connection, nowMs()))
        return;
    const wire::PhoneRequest request = wire::readPhoneRequest(text);
    if (!gate.admits(connection.from, request.code)) {
        follow(connection, {});
        send(connection, codeFrame());
        return;
    }
    // A resume point of another run counts for nothing here.
    const bool sameRun = request.run == gate.run();
    connection.replayAfter = sameRun ? request.after : -1;
    connection.replayEdit = sameRun ? request.edit : -1;
    if (!servable(request.language)) {
        // Asked before the run offers it (a page kept open across a restart, say): the choice is kept and
        // served as soon as the language is offered, so that no phone waits for ever on a question unasked.
        follow(connection, {});
        connection.wanted = request.language;
        send(connection, unknownLanguageFrame());
        return;
    }
    follow(connection, request.language);
    // The past is sent once what came in one read is read: of a burst of choices only the last one's.
    connection.replayWanted = true;
    send(connection, followingFrame(request.language));
}

bool ListenerShard::servable(const QString& language) const
{
    if (gate.offers(language))
        return true;
    // The run before's captions are still served until the next run begins.
    const auto kept = languages.find(language);
    return kept != languages.end() && !kept->second.history.empty();
}

QByteArray ListenerShard::followingFrame(const QString& language) const
{
    return textFrame({{QStringLiteral("type"), QStringLiteral("run")},
                      {QStringLiteral("run"), gate.run()},
                      {QStringLiteral("language"), language}});
}

void ListenerShard::offeredChanged()
{
    const qint64 now = nowMs();
    for (auto& [key, each] : connections) {
        Connection& phone = *each;
        if (phone.closed || !phone.listener)
            continue;
        if (!phone.wanted.isEmpty() && gate.offers(phone.wanted)) {
            follow(phone, std::exchange(phone.wanted, {}));
            if (send(phone, followingFrame(phone.language)))
                startReplay(phone, *phone.following, phone.replayAfter, phone.replayEdit, now);
        } else if (!phone.language.isEmpty() && !servable(phone.language)) {
            // The new run does not offer what it followed: it waits for it, and is told so it may choose.
            const QString language = phone.language;
            follow(phone, {});
            phone.wanted = language;
            phone.replayAfter = phone.replayEdit = -1;
            send(phone, unknownLanguageFrame());
        }
    }
    reap();
}

void ListenerShard::leaveLanguage(Connection& connection)
{
    if (!connection.following)
        return;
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
    connection.replaying = false;
    connection.wanted.clear();
    gate.follow(connection.language, language);
    connection.language = language;
    if (language.isEmpty())
        return;
    Language& followed = languages[language];
    connection.following = &followed;
    connection.followIndex = qsizetype(followed.phones.size());
    followed.phones.push_back(&connection);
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
    connection.replaying = true;
    connection.replayNext = first - history.begin();
    pumpReplay(connection);
}

void ListenerShard::pumpReplay(Connection& connection)
{
    if (!connection.replaying || connection.closed || !connection.following)
        return;
    // The slice leaves in one write: a caption at a time would cost a system call and a packet each.
    const auto& history = connection.following->history;
    QByteArray slice;
    while (connection.replayNext < qsizetype(history.size()) && connection.queued + slice.size() < replayQueueBytes &&
           slice.size() < replayPerTurn) {
        const QByteArray& frame = history[size_t(connection.replayNext++)].before;
        slice += frame;
        connection.replaySpent += frame.size();
    }
    if (!slice.isEmpty() && !send(connection, slice))
        return;
    if (connection.replayNext >= qsizetype(history.size())) {
        connection.replaying = false;
        return;
    }
    // The rest follows when the socket has taken this, or after the other connections had their turn.
    if (connection.queued < replayQueueBytes && !connection.replayWaiting) {
        connection.replayWaiting = true;
        replays.push_back(&connection);
        if (!replayQueued) {
            replayQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    replayQueued = false;
                    for (Connection* waiting : std::exchange(replays, {}))
                        if (connections.count(waiting) != 0 && !waiting->closed) {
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
    if (connection.closed)
        return false;
    // A phone that stopped reading is let go before its backlog can grow without bound.
    if (connection.queued + bytes.size() > queueBytes && connection.state != Connection::State::Http) {
        drop(connection);
        return false;
    }
    // Behind what waits already: it leaves when the socket takes more.
    if (!connection.out.empty()) {
        connection.out.push_back(bytes);
        connection.queued += bytes.size();
        return true;
    }
    // Nothing waits, as for nearly every phone: straight to the socket, and only what it leaves is kept.
    const qint64 written = platform::sendSome(connection.socket, bytes.constData(), bytes.size());
    if (written < 0) {
        drop(connection);
        return false;
    }
    if (written < bytes.size()) {
        connection.out.push_back(bytes); // shared, not copied
        connection.outOffset = written;
        connection.queued += bytes.size() - written;
        watch(connection, connection.reading, true);
    } else if (connection.closeAfter) {
        flush(connection); // its last bytes left: the connection closes now
    }
    return !connection.closed;
}

void ListenerShard::watch(Connection& connection, bool read, bool write)
{
    // Changed only when the connection's state does (its buffer fills or empties), not once per caption.
    if (connection.reading == read && connection.watchingWrites == write)
        return;
    connection.reading = read;
    connection.watchingWrites = write;
    if (readiness >= 0) {
        if (!platform::watchSocket(readiness, connection.socket, read, write, quint64(quintptr(&connection))) &&
            !connection.closed)
            drop(connection);
        return;
    }
    if (read && !connection.readable) {
        connection.readable = std::make_unique<QSocketNotifier>(connection.socket, QSocketNotifier::Read);
        QObject::connect(connection.readable.get(), &QSocketNotifier::activated, this, [this, &connection] {
            onReadable(connection);
            reap();
        });
    }
    if (write && !connection.writable) {
        connection.writable = std::make_unique<QSocketNotifier>(connection.socket, QSocketNotifier::Write);
        QObject::connect(connection.writable.get(), &QSocketNotifier::activated, this, [this, &connection] {
            onWritable(connection);
            reap();
        });
    }
    if (connection.readable)
        connection.readable->setEnabled(read);
    if (connection.writable)
        connection.writable->setEnabled(write);
}

void ListenerShard::onReady()
{
    // Level-triggered: what is left past this turn is reported again on the next.
    platform::SocketReady sockets[readyPerTurn];
    const int count = platform::readySockets(readiness, sockets, readyPerTurn);
    for (int i = 0; i < count; ++i) {
        // A connection dropped earlier in this turn is still in memory until reap(), marked closed.
        Connection& connection = *reinterpret_cast<Connection*>(quintptr(sockets[i].key));
        if (!connection.closed && connection.reading && (sockets[i].readable || sockets[i].failed))
            onReadable(connection);
        if (!connection.closed && connection.watchingWrites && (sockets[i].writable || sockets[i].failed))
            onWritable(connection);
    }
    reap();
}

void ListenerShard::flush(Connection& connection)
{
    while (!connection.out.empty()) {
        const QByteArray& front = connection.out.front();
        const qint64 size = front.size() - connection.outOffset;
        const qint64 written = platform::sendSome(connection.socket, front.constData() + connection.outOffset, size);
        if (written < 0) {
            drop(connection);
            return;
        }
        connection.queued -= written;
        if (written < size) {
            connection.outOffset += written;
            // The write notifier is on only while the system's buffer for this socket is full.
            watch(connection, connection.reading, true);
            return;
        }
        connection.out.pop_front();
        connection.outOffset = 0;
    }
    watch(connection, connection.reading, false);
    if (connection.closeAfter && connection.state != Connection::State::Closing) {
        // Half-closed, so the answer is not lost to a reset while the client may still be sending.
        connection.state = Connection::State::Closing;
        connection.closingSinceMs = nowMs();
        platform::shutdownSending(connection.socket);
    }
}

void ListenerShard::onWritable(Connection& connection)
{
    if (connection.closed)
        return;
    flush(connection);
    if (!connection.out.empty() || connection.closed)
        return;
    pumpReplay(connection);
    if (connection.state == Connection::State::Http && !connection.closeAfter) {
        watch(connection, true, connection.watchingWrites);
        readHttp(connection, nowMs());
    }
}

void ListenerShard::closeWhenSent(Connection& connection)
{
    if (connection.closed)
        return;
    connection.closeAfter = true;
    connection.closeAfterSinceMs = nowMs();
    connection.in.clear();
    watch(connection, true, connection.watchingWrites);
    if (connection.out.empty())
        flush(connection);
}

void ListenerShard::drop(Connection& connection, bool reset)
{
    if (connection.closed)
        return;
    // Only marked here: a loop over the phones may be under way. The rest is done in reap().
    connection.closed = true;
    connection.replaying = false;
    watch(connection, false, false);
    if (connection.listener)
        gate.leaveListener(connection.language);
    if (connection.counted)
        gate.disconnect(connection.from, connection.aged);
    platform::closeSocket(connection.socket, reset);
    connection.out.clear();
    connection.in.clear();
    dropped.push_back(&connection);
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
    for (Connection* gone : std::exchange(dropped, {})) {
        leaveLanguage(*gone);
        if (!gone->counted)
            gate.turnedAwayGone();
        connections.erase(gone);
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
        if (!phone->replaying && !phone->closed)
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
                if (phone->replaying && phone->replayNext > qsizetype(from))
                    ++phone->replayNext;
        } else if (change.before.isEmpty()) {
            history.erase(at);
            // A phone being sent its past further on keeps its place in it.
            for (Connection* phone : language.phones)
                if (phone->replaying && phone->replayNext > qsizetype(from))
                    --phone->replayNext;
        } else {
            at->before = change.before;
        }
        recount(language, from);
    };
    if (!change.language.isEmpty()) {
        Language& language = languages[change.language];
        changeIn(language);
        // Every phone of the language, those still being sent their past too: one that has not reached
        // the sentence yet leaves the correction aside and gets the new text in its place.
        for (Connection* phone : language.phones)
            if (!phone->closed)
                send(*phone, change.live, queueBytes);
    } else {
        for (auto& [name, language] : languages) {
            changeIn(language);
            for (Connection* phone : language.phones)
                if (!phone->closed)
                    send(*phone, change.live, queueBytes);
        }
    }
    reap();
}

void ListenerShard::clear()
{
    edits.clear();
    for (auto& [name, language] : languages)
        language.history.clear();
    for (auto& [key, connection] : connections) {
        connection->replaying = false;
        // What a waiting phone had belongs to the run before.
        if (!connection->wanted.isEmpty())
            connection->replayAfter = connection->replayEdit = -1;
    }
    broadcast(gate.runFrame());
}

void ListenerShard::broadcast(const QByteArray& frame)
{
    const qint64 queueBytes = gate.limits().sendQueueBytes;
    for (auto& [key, connection] : connections)
        if (connection->state == Connection::State::WebSocket)
            send(*connection, frame, queueBytes);
    reap();
}

void ListenerShard::shed()
{
    const QList<quint32> from = gate.shedding();
    if (from.isEmpty())
        return;
    // Of each address asked, its connections here longest-held first.
    std::vector<Connection*> candidates;
    for (auto& [key, connection] : connections)
        if (!connection->closed && connection->aged && from.contains(connection->from))
            candidates.push_back(connection.get());
    std::sort(candidates.begin(), candidates.end(),
              [](const Connection* a, const Connection* b) { return a->connectedMs < b->connectedMs; });
    for (Connection* held : candidates)
        if (gate.claimShed(held->from))
            drop(*held);
}

void ListenerShard::sweep()
{
    const qint64 now = nowMs();
    const ListenerLimits limits = gate.limits();
    const bool pinging = now >= nextPingMs;
    if (pinging)
        nextPingMs = now + pingMs;
    static const QByteArray ping = wire::serverFrame(wire::Ping, {});
    for (auto& [key, connection] : connections) {
        Connection& c = *connection;
        if (c.closed)
            continue;
        if (c.counted && !c.aged && now - c.connectedMs > limits.heldLongMs) {
            c.aged = true;
            gate.aged(c.from);
        }
        // Told it closes, and still not reading what it was answered.
        if (c.closeAfter && c.state != Connection::State::Closing && now - c.closeAfterSinceMs > closingMs) {
            drop(c, true);
            continue;
        }
        switch (c.state) {
        case Connection::State::Closing:
            if (now - c.closingSinceMs > closingMs)
                drop(c);
            break;
        case Connection::State::Http: {
            // A head must be whole in time however slowly it trickles; a connection between requests may
            // wait a while, not for ever.
            const bool headLate = c.headStartedMs != 0 && now - c.headStartedMs > limits.headMs;
            const bool idleTooLong = c.headStartedMs == 0 && c.out.empty() && now - c.activeMs > limits.idleMs;
            // An answer that does not leave because the client does not read it is let go as well.
            const bool unread = !c.out.empty() && now - c.activeMs > limits.idleMs;
            if (!c.closeAfter && (headLate || idleTooLong || unread))
                drop(c);
            break;
        }
        case Connection::State::WebSocket:
            // A phone that went away without a word answers no ping: after two it is let go.
            if (pinging && ++c.unanswered > 2)
                drop(c);
            else if (pinging)
                send(c, ping);
            break;
        }
    }
    shed();
    reap();
    if (closedSinceTrim >= closedBeforeTrim && now - lastTrimMs > trimEveryMs) {
        // Thousands of connections gone leave their memory with the allocator: the program gives it back.
        closedSinceTrim = 0;
        lastTrimMs = now;
        platform::releaseFreeMemory();
    }
}

} // namespace lumora
