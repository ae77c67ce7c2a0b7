// The phones of the listeners' benches, in one process: LISTENERS WebSocket clients on the loopback for each
// server named, spread over five languages and over a few threads, each reading every frame as it comes
// (epoll, no library between). A phone upgrades as Chrome does (its headers, a permessage-deflate offer),
// and speaks either our phones' protocol or NATS inside the frames (CONNECT, SUB lumora.<language>, PONG).
// Each caption text starts with its release time on the monotonic clock; the client notes its receipt delay
// per listener, checks that every listener got sentences 0..CAPTIONS-1 of its language in order and once,
// and prints its figures as JSON, one object per server. Linux only, like the benches.
// Usage: listeners_client SERVERS LISTENERS CAPTIONS [--history N] [--timed N] [--spread] [--threads N]
//                         [--languages N] [--split N]
//   SERVERS      a port, or ports with their kind, comma-separated: "ws:4000,ws:4001,nats:4002". With more
//                than one, the phones join one server at a time: "joined K" is printed once those of the
//                K-th have, and a line on stdin lets the next ones go (so that each one's memory is seen)
//   --history N  the first N sentences were released before the phones came: checked, not timed
//   --timed N    only the N sentences after those are timed (the rest are checked)
//   --spread     each phone from an address of its own in 127.1.0.0/16, as in a hall, rather than 127.0.0.1
//   --threads N  the phones shared out among N threads, each with its own epoll (default 1)
//   --languages N  the phones follow only the first N of the five languages (default 5)
//   --split N    the first N timed sentences are reported apart ("calm_..."), as the same phones' baseline
#include "RawClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace lumora::bench;

const char* const languages[] = {"English", "Portuguese", "French", "Korean", "Chinese"};
constexpr int languageCount = 5;

enum class Kind { Ours, Nats };

struct Server {
    Kind kind = Kind::Ours;
    int port = 0;
};

struct Listener {
    int fd = -1;
    int server = 0;
    int language = 0;
    std::string pending;   // bytes of a frame not read whole yet
    std::string nats;      // NATS protocol bytes out of the frames, not read whole yet
    int next = 0;          // the sentence it should get next
    int outOfOrder = 0;    // captions that came other than next
    std::vector<char> got; // per sentence, whether it came
    int count = 0;         // distinct sentences that came
    bool dropped = false;  // the server closed it
};

// A caption as read: its sentence and its delay from release to receipt.
struct Receipt {
    int sentence = 0;
    long long delay = 0;
};

std::string randomKey(std::mt19937& random)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string key;
    for (int i = 0; i < 21; ++i)
        key += digits[random() % 64];
    key += digits[random() % 4 * 16]; // 16 bytes end on a digit whose low bits are zero
    return key + "==";
}

// The upgrade Chrome sends for new WebSocket(...) from a page served by the same host.
std::string browserUpgrade(const std::string& path, int port, std::mt19937& random)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return "GET " + path + " HTTP/1.1\r\nHost: " + host +
           "\r\nConnection: Upgrade\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
           "User-Agent: Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/120.0.0.0 Mobile Safari/537.36\r\nUpgrade: websocket\r\nOrigin: http://" +
           host +
           "\r\nSec-WebSocket-Version: 13\r\nAccept-Encoding: gzip, deflate, br\r\n"
           "Accept-Language: es-ES,es;q=0.9,en-US;q=0.8,en;q=0.7\r\nSec-WebSocket-Key: " +
           randomKey(random) + "\r\nSec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n";
}

// Reads, blocking, until the text is among what came; false when the connection ends first.
bool readUntil(int fd, std::string& got, const std::string& text)
{
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, size_t(n));
    }
    return true;
}

// Upgrades to a WebSocket and says which language it follows; blocking, before the measuring starts. A NATS
// phone waits for the answer to a PING sent after its SUB, so that it is subscribed once this returns.
bool join(Listener& listener, const Server& server, uint32_t from, std::mt19937& random)
{
    listener.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != 0) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(from);
        if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
            return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(server.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(listener.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return false;
    const int one = 1;
    setsockopt(listener.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!sendAll(listener.fd, browserUpgrade(server.kind == Kind::Ours ? "/live" : "/", server.port, random)))
        return false;
    std::string head;
    if (!readUntil(listener.fd, head, "\r\n\r\n") || head.rfind("HTTP/1.1 101", 0) != 0)
        return false;
    const std::string language = languages[listener.language];
    if (server.kind == Kind::Ours) {
        if (!sendAll(listener.fd, clientFrame(0x1, "{\"language\":\"" + language + "\",\"after\":-1}")))
            return false;
        // What came after the head stays for the frame reader.
        listener.pending = head.substr(head.find("\r\n\r\n") + 4);
    } else {
        const std::string hello = "CONNECT {\"verbose\":false,\"pedantic\":false,\"protocol\":1}\r\nSUB lumora." +
                                  language + " 1\r\nPING\r\n";
        if (!sendAll(listener.fd, clientFrame(0x2, hello)))
            return false;
        std::string frames = head.substr(head.find("\r\n\r\n") + 4);
        // INFO, then PONG: both in frames of a few bytes' header, which do not contain "PONG" themselves.
        if (!readUntil(listener.fd, frames, "PONG\r\n"))
            return false;
    }
    fcntl(listener.fd, F_SETFL, fcntl(listener.fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void noteCaption(const std::string& text, long long now, std::vector<Receipt>& receipts)
{
    const size_t n = text.find("\"n\":");
    const size_t t = text.find("\"text\":\"");
    if (text.find("\"type\":\"caption\"") == std::string::npos || n == std::string::npos || t == std::string::npos)
        return;
    receipts.push_back({std::atoi(text.c_str() + n + 4), now - std::atoll(text.c_str() + t + 8)});
}

// The NATS messages whole so far in what the frames carried; PINGs are answered.
void readNats(Listener& listener, std::vector<Receipt>& receipts, long long now)
{
    std::string& bytes = listener.nats;
    size_t at = 0;
    for (;;) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            break;
        if (bytes.compare(at, 4, "MSG ") == 0) {
            // MSG <subject> <sid> <size>
            const size_t space = bytes.rfind(' ', end);
            const size_t size = size_t(std::atol(bytes.c_str() + space + 1));
            if (bytes.size() < end + 2 + size + 2)
                break;
            noteCaption(bytes.substr(end + 2, size), now, receipts);
            at = end + 2 + size + 2;
            continue;
        }
        if (bytes.compare(at, 4, "PING") == 0)
            sendAll(listener.fd, clientFrame(0x2, "PONG\r\n"));
        at = end + 2;
    }
    bytes.erase(0, at);
}

// The captions among the frames read whole so far; false once the server has closed the connection.
bool readFrames(Listener& listener, Kind kind, std::vector<Receipt>& receipts, long long now)
{
    char buffer[65536];
    bool open = true;
    for (;;) {
        const ssize_t n = ::recv(listener.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            listener.pending.append(buffer, size_t(n));
            continue;
        }
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        break;
    }
    std::string& bytes = listener.pending;
    size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2)
            break;
        size_t length = (unsigned char)bytes[at + 1] & 0x7f;
        size_t header = 2;
        if (length == 126) {
            if (bytes.size() - at < 4)
                break;
            length = ((unsigned char)bytes[at + 2] << 8) | (unsigned char)bytes[at + 3];
            header = 4;
        } else if (length == 127) {
            if (bytes.size() - at < 10)
                break;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = length << 8 | (unsigned char)bytes[at + size_t(i)];
            header = 10;
        }
        if (bytes.size() - at < header + length)
            break;
        const int opcode = (unsigned char)bytes[at] & 0x0f;
        const char* payload = bytes.data() + at + header;
        at += header + length;
        if (opcode == 0x9) { // a ping: answered, as a browser answers it
            sendAll(listener.fd, clientFrame(0xa, std::string(payload, length)));
            continue;
        }
        if (kind == Kind::Nats)
            listener.nats.append(payload, length);
        else
            noteCaption(std::string(payload, length), now, receipts);
    }
    bytes.erase(0, at);
    if (kind == Kind::Nats)
        readNats(listener, receipts, now);
    return open;
}

// What one thread saw of each server: per language and timed sentence, the latest receipt over its
// listeners; per timed receipt, its delay.
struct Seen {
    std::vector<std::vector<long long>> last;
    std::vector<double> each;
    std::vector<double> calm; // of the sentences reported apart
};

// One thread's phones, of every server, in one epoll.
struct Phones {
    std::vector<Listener> listeners;
    std::vector<Seen> seen;
    int poll = -1;
    bool failed = false;
};

void readAll(Phones& phones, const std::vector<Server>& servers, int captions, int history, int calmEnd, int timedEnd)
{
    const long long deadline = monotonicNs() + (long long)(captions - history + 30) * 1000000000LL;
    auto done = [&] {
        return std::all_of(phones.listeners.begin(), phones.listeners.end(),
                           [&](const Listener& l) { return l.dropped || l.count == captions; });
    };
    std::vector<epoll_event> ready(256);
    std::vector<Receipt> receipts;
    while (!done() && monotonicNs() < deadline) {
        const int n = epoll_wait(phones.poll, ready.data(), int(ready.size()), 1000);
        const long long now = monotonicNs();
        for (int k = 0; k < n; ++k) {
            Listener& listener = phones.listeners[ready[size_t(k)].data.u32];
            receipts.clear();
            if (!readFrames(listener, servers[size_t(listener.server)].kind, receipts, now)) {
                listener.dropped = true;
                epoll_ctl(phones.poll, EPOLL_CTL_DEL, listener.fd, nullptr);
            }
            Seen& seen = phones.seen[size_t(listener.server)];
            for (const Receipt& receipt : receipts) {
                const int s = receipt.sentence;
                if (s != listener.next)
                    ++listener.outOfOrder;
                listener.next = s + 1;
                if (s < 0 || s >= captions || listener.got[size_t(s)])
                    continue;
                listener.got[size_t(s)] = 1;
                ++listener.count;
                if (s < history || s >= timedEnd)
                    continue;
                long long& latest = seen.last[size_t(listener.language)][size_t(s)];
                latest = std::max(latest, receipt.delay);
                (s < calmEnd ? seen.calm : seen.each).push_back(double(receipt.delay) / 1e6);
            }
        }
    }
}

bool parseServers(const std::string& list, std::vector<Server>& servers)
{
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        Server server;
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            const std::string kind = item.substr(0, colon);
            if (kind != "ws" && kind != "nats")
                return false;
            server.kind = kind == "nats" ? Kind::Nats : Kind::Ours;
        }
        server.port = std::atoi(item.c_str() + (colon == std::string::npos ? 0 : colon + 1));
        if (server.port <= 0)
            return false;
        servers.push_back(server);
        at = end + 1;
    }
    return !servers.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    std::vector<Server> servers;
    if (!parseServers(argv[1], servers))
        return 2;
    const int count = std::atoi(argv[2]);
    const int captions = std::atoi(argv[3]);
    int history = 0;
    int timed = -1;
    bool spread = false;
    int threads = 1;
    int followed = languageCount;
    int split = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--history" && i + 1 < argc)
            history = std::atoi(argv[++i]);
        else if (option == "--timed" && i + 1 < argc)
            timed = std::atoi(argv[++i]);
        else if (option == "--spread")
            spread = true;
        else if (option == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (option == "--languages" && i + 1 < argc)
            followed = std::clamp(std::atoi(argv[++i]), 1, languageCount);
        else if (option == "--split" && i + 1 < argc)
            split = std::max(0, std::atoi(argv[++i]));
        else
            return 2;
    }
    const int timedEnd = timed < 0 ? captions : std::min(captions, history + timed);
    const int calmEnd = std::min(timedEnd, history + split);
    raiseDescriptorLimit();
    std::vector<Phones> shares(static_cast<size_t>(threads));
    for (Phones& phones : shares) {
        phones.poll = epoll_create1(0);
        phones.seen.assign(
            servers.size(),
            {std::vector<std::vector<long long>>(languageCount, std::vector<long long>(size_t(captions), 0)), {}, {}});
    }
    // Phone i of every server is on thread i % threads, so that each thread has some of every language.
    for (size_t s = 0; s < servers.size(); ++s) {
        std::vector<std::thread> joining;
        joining.reserve(size_t(threads));
        for (int t = 0; t < threads; ++t)
            joining.emplace_back([&, s, t] {
                Phones& phones = shares[size_t(t)];
                std::mt19937 random(unsigned(s * 1000 + size_t(t)));
                for (int i = t; i < count; i += threads) {
                    phones.listeners.emplace_back();
                    Listener& listener = phones.listeners.back();
                    listener.server = int(s);
                    listener.language = i % followed;
                    listener.got.assign(size_t(captions), 0);
                    // 127.1.0.1, 127.1.0.2, ...: never .0 or .255, which some stacks treat as broadcast.
                    const uint32_t from =
                        spread ? (127u << 24 | 1u << 16 | uint32_t(i / 254) << 8 | uint32_t(1 + i % 254)) : 0;
                    if (!join(listener, servers[s], from, random)) {
                        std::fprintf(stderr, "listener %d of server %zu could not join\n", i, s);
                        phones.failed = true;
                        return;
                    }
                }
            });
        for (std::thread& thread : joining)
            thread.join();
        for (const Phones& phones : shares)
            if (phones.failed)
                return 1;
        if (servers.size() == 1) {
            std::printf("joined\n");
            std::fflush(stdout);
        } else {
            std::printf("joined %zu\n", s);
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line))
                return 1;
        }
    }
    for (Phones& phones : shares)
        for (size_t i = 0; i < phones.listeners.size(); ++i) {
            epoll_event wanted{};
            wanted.events = EPOLLIN;
            wanted.data.u32 = uint32_t(i);
            epoll_ctl(phones.poll, EPOLL_CTL_ADD, phones.listeners[i].fd, &wanted);
        }
    std::vector<std::thread> reading;
    reading.reserve(shares.size());
    for (Phones& phones : shares)
        reading.emplace_back([&] { readAll(phones, servers, captions, history, calmEnd, timedEnd); });
    for (std::thread& thread : reading)
        thread.join();

    bool allComplete = true;
    std::string json = servers.size() == 1 ? "" : "[";
    for (size_t s = 0; s < servers.size(); ++s) {
        int complete = 0;
        int dropped = 0;
        long long lost = 0;
        long long outOfOrder = 0;
        std::vector<std::vector<long long>> last(languageCount, std::vector<long long>(size_t(captions), 0));
        std::vector<double> each;
        std::vector<double> calm;
        for (const Phones& phones : shares) {
            for (const Listener& l : phones.listeners) {
                if (l.server != int(s))
                    continue;
                complete += l.outOfOrder == 0 && l.count == captions ? 1 : 0;
                dropped += l.dropped ? 1 : 0;
                lost += captions - l.count;
                outOfOrder += l.outOfOrder;
            }
            const Seen& seen = phones.seen[s];
            each.insert(each.end(), seen.each.begin(), seen.each.end());
            calm.insert(calm.end(), seen.calm.begin(), seen.calm.end());
            for (int language = 0; language < languageCount; ++language)
                for (int sentence = 0; sentence < captions; ++sentence)
                    last[size_t(language)][size_t(sentence)] = std::max(last[size_t(language)][size_t(sentence)],
                                                                        seen.last[size_t(language)][size_t(sentence)]);
        }
        allComplete = allComplete && complete == count;
        std::vector<double> fanOut;
        std::vector<double> calmFanOut;
        for (int language = 0; language < followed; ++language)
            for (int sentence = history; sentence < timedEnd; ++sentence)
                (sentence < calmEnd ? calmFanOut : fanOut)
                    .push_back(double(last[size_t(language)][size_t(sentence)]) / 1e6);
        char figures[1536];
        std::snprintf(figures, sizeof figures,
                      "{\"complete_and_in_order\": %d, \"fan_out_median_ms\": %.2f, \"fan_out_p99_ms\": %.2f, "
                      "\"fan_out_max_ms\": %.2f, \"receipt_median_ms\": %.2f, \"receipt_p99_ms\": %.2f, "
                      "\"receipt_max_ms\": %.2f, \"captions_lost\": %lld, \"captions_out_of_order\": %lld, "
                      "\"listeners_dropped\": %d, \"calm_fan_out_median_ms\": %.2f, \"calm_fan_out_p99_ms\": %.2f, "
                      "\"calm_receipt_median_ms\": %.2f, \"calm_receipt_p99_ms\": %.2f, \"calm_receipt_max_ms\": %.2f}",
                      complete, percentile(fanOut, 0.5), percentile(fanOut, 0.99), percentile(fanOut, 1.0),
                      percentile(each, 0.5), percentile(each, 0.99), percentile(each, 1.0), lost, outOfOrder, dropped,
                      percentile(calmFanOut, 0.5), percentile(calmFanOut, 0.99), percentile(calm, 0.5),
                      percentile(calm, 0.99), percentile(calm, 1.0));
        json += (s == 0 ? "" : ", ") + std::string(figures);
    }
    json += servers.size() == 1 ? "" : "]";
    std::printf("%s\n", json.c_str());
    for (const Phones& phones : shares)
        for (const Listener& l : phones.listeners)
            ::close(l.fd);
    return allComplete ? 0 : 1;
}
