// What phones and visitors can do to the listeners' server, driven through its own connection states on
// transports in memory: heads, frames and hellos in any split, room to write coming and going, clients
// closing at any point, time passing, captions, edits and runs. After every step each connection must hold
// together as its state says, and the gate's counts must agree with what is left.
#include "engine/WebSocket.h"
#include "listeners/ListenerShard.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace lumora;

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The fuzzer's input, a byte at a time; zeros once it ends.
struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    QByteArray take(size_t count)
    {
        count = std::min(count, size - at);
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(count));
        at += count;
        return bytes;
    }
};

QByteArray masked(quint8 opcode, const QByteArray& payload, bool fin)
{
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray frame = ws::frame(opcode, payload, key);
    if (!fin)
        frame[0] = char(frame[0] & 0x7F);
    return frame;
}

const QByteArray upgrade = "GET /live HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n";
const char* const languages[] = {"English", "Portuguese", "Original", "Klingon"};

struct Client {
    quint64 key = 0;
    MemoryTransport* transport = nullptr; // owned by the shard while the key holds
    QByteArray pending;                   // made, not yet arrived
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "FuzzListeners";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const PageFiles files = PageFiles::load();

    ListenerLimits limits;
    limits.connections = 6;
    limits.perAddress = 4;
    limits.listeners = 4;
    limits.messagesPerMinute = 12;
    ListenerGate gate(limits);
    gate.setOffered({{QStringLiteral("English"), QStringLiteral("en"), {}, {}}});
    auto shard = std::make_unique<ListenerShard>(gate, files);
    std::vector<Client> clients;
    Script script{data, size};
    int sentence = 0;
    qint64 edit = 0;
    for (int steps = 0; script.more() && steps < 400; ++steps) {
        const uint8_t op = script.next();
        Client* client = clients.empty() ? nullptr : &clients[script.next() % clients.size()];
        const bool alive = client && shard->has(client->key);
        switch (op % 12) {
        case 0: { // a new client, from one of a few addresses
            auto transport = std::make_unique<MemoryTransport>();
            MemoryTransport* kept = transport.get();
            const quint64 key = shard->adopt(std::move(transport), 1 + script.next() % 3);
            if (key != 0)
                clients.push_back({key, kept, {}});
            break;
        }
        case 1: // what it made arrives, or part of it, in reads of some size
            if (alive) {
                const qsizetype count = 1 + script.next() * 4;
                client->transport->incoming += client->pending.left(count);
                client->pending.remove(0, count);
                client->transport->chunk = 1 + script.next();
                shard->readable(client->key);
            }
            break;
        case 2: // raw bytes of the fuzzer's own
            if (alive) {
                client->transport->incoming += script.take(script.next());
                shard->readable(client->key);
            }
            break;
        case 3: // the upgrade, or another request
            if (client)
                client->pending +=
                    script.next() % 2 ? upgrade : QByteArray("GET /languages HTTP/1.1\r\nHost: x\r\n\r\n");
            break;
        case 4: { // a hello, in one frame or two
            if (!client)
                break;
            const QByteArray hello = "{\"language\":\"" + QByteArray(languages[script.next() % 4]) +
                                     "\",\"after\":" + QByteArray::number(int(script.next()) - 2) +
                                     ",\"edit\":" + QByteArray::number(int(script.next()) - 2) + "}";
            const qsizetype cut = script.next() % (hello.size() + 1);
            if (cut == 0 || cut == hello.size())
                client->pending += masked(ws::Text, hello, true);
            else
                client->pending +=
                    masked(ws::Text, hello.left(cut), false) + masked(ws::Continuation, hello.mid(cut), true);
            break;
        }
        case 5: // a control frame
            if (client)
                client->pending += masked(std::array{ws::Ping, ws::Pong, ws::Close}[script.next() % 3],
                                          script.take(script.next() % 8), true);
            break;
        case 6: // room in its buffer, or none
            if (alive) {
                client->transport->room = script.next() * 16;
                shard->writable(client->key);
            }
            break;
        case 7: // it goes
            if (alive) {
                client->transport->ended = true;
                shard->readable(client->key);
            }
            break;
        case 8: // time passes
            Clock::advanceMonotonicForTesting(script.next() * 100);
            shard->sweepAt(Clock::monotonicMs());
            break;
        case 9: // a caption
            shard->publish(captionFrames(QString::fromLatin1(languages[script.next() % 3]), sentence++,
                                         QStringLiteral("caption")));
            break;
        case 10: // an edit
            if (script.next() % 2)
                shard->edit(correctionFrames(++edit, QStringLiteral("English"), script.next() % (sentence + 1),
                                             QStringLiteral("corrected"), 1));
            else
                shard->edit(retractionFrames(++edit, script.next() % (sentence + 1)));
            break;
        default: // the run changes its languages, or begins again
            if (script.next() % 2) {
                gate.setOffered({{QString::fromLatin1(languages[script.next() % 3]), {}, {}, {}}});
                shard->offeredChanged();
            } else {
                gate.nextRun();
                shard->clear();
            }
            break;
        }
        QCoreApplication::processEvents();
        int phones = 0;
        for (const Client& each : clients) {
            check(shard->holds(each.key));
            phones += shard->has(each.key) ? 1 : 0;
        }
        check(int(shard->connectionCount()) == phones);
        check(gate.notFollowing() >= 0);
        int following = 0;
        for (const int count : gate.listeners())
            following += count;
        check(following <= phones);
    }
    shard.reset();
    check(gate.notFollowing() == 0 && gate.listeners().isEmpty());
    return 0;
}
