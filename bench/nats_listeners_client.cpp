// Many internet listeners of the NATS cluster at once, one TLS connection each, for bench_nats: a process of
// its own so that their sockets do not count against the publisher's, speaking the NATS client protocol over
// raw sockets (libnats gives every connection threads of its own, too many for thousands). Listener i
// connects to PORTS[i % ports] and subscribes to SUBJECTS[i % subjects].
// Prints "ready CONNECTED FAILED" once every listener is subscribed or has failed; when standard input closes,
// prints "caption SUBJECT_INDEX N RECEIPTS LATEST_DELAY_NS" per caption and "receipts TOTAL LOST", the delay
// counted from the CLOCK_MONOTONIC nanoseconds that begin the caption's text.
// Usage: nats_listeners_client CA USER PASSWORD LISTENERS THREADS PORT,PORT,... SUBJECT,SUBJECT,...
#include "RawClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace lumora::bench;

// Handshakes under way at once per thread: the servers drop a client whose TLS handshake takes over 2 s.
constexpr int handshakesPerThread = 16;

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which head.back() in parse and the modulo by
// ports.size() and subjects.size() rely on.
std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(by, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Filled by main before the first thread starts and only read afterwards, so the workers share it
// by reference without a lock.
struct Settings {
    SSL_CTX* tls = nullptr;
    std::string connect; // the CONNECT line, with the account
    std::vector<int> ports;
    std::vector<std::string> subjects;
};

// A listener moves through these in order, driven by step and, for the last move to Ready, by
// parse. Gone can follow the other phases and is final: nothing connects again.
enum class Phase { Connecting, Info, Handshake, Subscribing, Ready, Gone };

struct Listener {
    int index = 0;
    // -1 while there is no socket, before begin and after close.
    int fd = -1;
    // Null until the server's INFO has arrived, since the connection starts in the clear.
    SSL* ssl = nullptr;
    Phase phase = Phase::Connecting;
    std::string in;  // received, not parsed yet
    std::string out; // to send once the socket takes it
};

struct Caption {
    long long receipts = 0;
    long long latest = 0;
};

// Counted by the workers and read by main. A listener that drops during setup goes to failed; one
// that fail finds already Ready goes to lost.
std::atomic<int> ready{0}, failed{0}, lost{0};
std::atomic<bool> ending{false};

// One epoll loop over its share of the listeners; what it heard stays its own until the end.
class Worker {
public:
    Worker(const Settings& chosen, std::vector<int> indices) : settings(chosen)
    {
        // Sized once and not resized later: watch hands epoll a position in this vector, and run
        // uses it to find the listener again.
        listeners.resize(indices.size());
        for (size_t i = 0; i < indices.size(); ++i)
            listeners[i].index = indices[i];
    }
    void run()
    {
        poll = epoll_create1(0);
        size_t next = 0;
        int underway = 0;
        std::vector<epoll_event> events(256);
        while (!ending) {
            // Tops up the handshakes under way as earlier ones finish. A listener that begin could
            // not start takes no place, so the loop goes straight on to the next.
            for (; next < listeners.size() && underway < handshakesPerThread; ++next)
                underway += begin(listeners[next]) ? 1 : 0;
            // The 100 ms limit lets the loop notice ending even when no socket has anything to
            // say.
            const int n = epoll_wait(poll, events.data(), int(events.size()), 100);
            // Readiness is known here: the time a message reached its listener's socket, not the time this
            // loop got round to decrypting it.
            const long long now = monotonicNs();
            for (int e = 0; e < n; ++e) {
                Listener& listener = listeners[events[size_t(e)].data.u32];
                // Taken before step, which may change the phase, so that each listener leaves the
                // setup count once and a later loss does not lower underway again.
                const bool wasSettingUp = listener.phase != Phase::Ready && listener.phase != Phase::Gone;
                step(listener, events[size_t(e)].events, now);
                if (wasSettingUp && (listener.phase == Phase::Ready || listener.phase == Phase::Gone)) {
                    --underway;
                    ++(listener.phase == Phase::Ready ? ready : failed);
                }
            }
        }
        // Calls close and not fail, so the listeners still connected at the end are not counted as
        // lost.
        for (Listener& listener : listeners)
            close(listener);
        ::close(poll);
    }
    // Written without a lock by this worker's own thread; main reads it only after joining that
    // thread.
    std::unordered_map<long long, Caption> heard; // by subject index << 32 | sentence

private:
    void watch(Listener& listener, uint32_t what, int op = EPOLL_CTL_MOD)
    {
        epoll_event event{};
        event.events = what;
        // The listener's position in the vector, not its index on the command line: with 3
        // threads, listener 7 is at position 2 of worker 1.
        event.data.u32 = uint32_t(&listener - listeners.data());
        epoll_ctl(poll, op, listener.fd, &event);
    }
    bool begin(Listener& listener)
    {
        listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener.fd < 0) {
            fail(listener);
            // Counted here because run counts only the listeners whose phase changes during an
            // event, and this one never gets into epoll.
            ++failed;
            return false;
        }
        const int one = 1;
        setsockopt(listener.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(settings.ports[size_t(listener.index) % settings.ports.size()]));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking connect normally returns at once with EINPROGRESS. Its outcome is read in
        // step when the socket first reports an event.
        if (::connect(listener.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && errno != EINPROGRESS) {
            fail(listener);
            ++failed;
            return false;
        }
        watch(listener, EPOLLOUT, EPOLL_CTL_ADD);
        return true;
    }
    // Ends a listener for good, counting it as lost only if it was Ready. The phase is read before
    // it is overwritten with Gone.
    void fail(Listener& listener)
    {
        if (listener.phase == Phase::Ready)
            ++lost;
        close(listener);
        listener.phase = Phase::Gone;
    }
    static void close(Listener& listener)
    {
        // Freed before the socket is closed; SSL_set_fd leaves the descriptor to its caller, so it
        // needs its own close. Both fields are reset, so that run's final pass over listeners
        // already closed does nothing.
        if (listener.ssl)
            SSL_free(listener.ssl);
        listener.ssl = nullptr;
        if (listener.fd >= 0)
            ::close(listener.fd);
        listener.fd = -1;
    }
    // Advances one listener as far as its socket allows. The phases are tested in order without
    // else, so one event can carry it from INFO through the handshake to its first read.
    void step(Listener& listener, uint32_t what, long long now)
    {
        if (listener.phase == Phase::Connecting) {
            int problem = 0;
            socklen_t length = sizeof problem;
            // Writability only says that the connect has ended; SO_ERROR says whether it
            // succeeded.
            getsockopt(listener.fd, SOL_SOCKET, SO_ERROR, &problem, &length);
            if (problem != 0)
                return fail(listener);
            listener.phase = Phase::Info;
            return watch(listener, EPOLLIN);
        }
        if (listener.phase == Phase::Info) {
            // The server's INFO comes in the clear; TLS begins after it.
            char buffer[4096];
            const ssize_t got = recv(listener.fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return got < 0 && errno == EAGAIN ? void() : fail(listener);
            listener.in.append(buffer, size_t(got));
            // INFO may arrive in pieces, so nothing happens until its line end is there.
            if (listener.in.find("\r\n") == std::string::npos)
                return;
            listener.in.clear();
            listener.ssl = SSL_new(settings.tls);
            SSL_set_fd(listener.ssl, listener.fd);
            // The certificate must name this address, the one begin connects to, as well as be
            // signed by the CA.
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(listener.ssl), "127.0.0.1");
            listener.phase = Phase::Handshake;
        }
        if (listener.phase == Phase::Handshake) {
            // Run straight after INFO, because the client speaks first in TLS and no event would
            // come to start it. Later events call it again and it resumes where it stopped.
            const int done = SSL_connect(listener.ssl);
            if (done != 1) {
                const int why = SSL_get_error(listener.ssl, done);
                if (why == SSL_ERROR_WANT_READ)
                    return watch(listener, EPOLLIN);
                if (why == SSL_ERROR_WANT_WRITE)
                    return watch(listener, EPOLLIN | EPOLLOUT);
                return fail(listener);
            }
            listener.phase = Phase::Subscribing;
            // The PING comes after SUB, so the server's PONG shows that it has already processed
            // the subscription.
            listener.out = settings.connect + "SUB " +
                           settings.subjects[size_t(listener.index) % settings.subjects.size()] + " 1\r\nPING\r\n";
            watch(listener, EPOLLIN);
            if (!send(listener))
                return;
            // OpenSSL may already hold data that came with the end of the handshake. Epoll sees
            // only the socket and would not report it, so a read is made now.
            what |= EPOLLIN;
        }
        if (what & EPOLLOUT && !send(listener))
            return;
        // Hang-ups and errors are read as well, so that SSL_read reports the end and receive fails
        // the listener.
        if (what & (EPOLLIN | EPOLLHUP | EPOLLERR))
            receive(listener, now);
    }
    // False only when the listener has failed and its SSL is gone, so the caller must stop using
    // it. True also covers output that is still waiting for the socket.
    bool send(Listener& listener)
    {
        while (!listener.out.empty()) {
            const int sent = SSL_write(listener.ssl, listener.out.data(), int(listener.out.size()));
            if (sent > 0) {
                listener.out.erase(0, size_t(sent));
                continue;
            }
            const int why = SSL_get_error(listener.ssl, sent);
            if (why == SSL_ERROR_WANT_WRITE || why == SSL_ERROR_WANT_READ) {
                watch(listener, EPOLLIN | EPOLLOUT);
                return true;
            }
            fail(listener);
            return false;
        }
        // Stops asking for EPOLLOUT: an idle socket is nearly always writable and would wake the
        // loop without pause.
        watch(listener, EPOLLIN);
        return true;
    }
    void receive(Listener& listener, long long now)
    {
        char buffer[16384];
        // Reads until OpenSSL has nothing more, since decrypted bytes left inside it would raise
        // no further event.
        for (;;) {
            const int got = SSL_read(listener.ssl, buffer, sizeof buffer);
            if (got > 0) {
                listener.in.append(buffer, size_t(got));
                continue;
            }
            const int why = SSL_get_error(listener.ssl, got);
            if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE)
                break;
            return fail(listener);
        }
        parse(listener, now);
    }
    // Takes the complete protocol messages from the front of the input and leaves an unfinished
    // one for the next read. Lines of other kinds are skipped.
    void parse(Listener& listener, long long now)
    {
        std::string& in = listener.in;
        size_t at = 0;
        for (;;) {
            const size_t end = in.find("\r\n", at);
            if (end == std::string::npos)
                break;
            if (in.compare(at, 4, "MSG ") == 0) {
                // MSG <subject> <sid> [reply-to] <bytes>, then the payload and CRLF.
                const std::vector<std::string> head = split(in.substr(at, end - at), ' ');
                // The size is the last field with or without a reply-to. For "MSG a 1 5" the line
                // end is at 9, the payload starts at 11 and the next message at 18. Going by size
                // lets a payload contain line ends of its own.
                const size_t bytes = std::strtoul(head.back().c_str(), nullptr, 10);
                if (in.size() < end + 2 + bytes + 2)
                    break;
                heardCaption(listener, in.substr(end + 2, bytes), now);
                at = end + 2 + bytes + 2;
                continue;
            }
            if (in.compare(at, 4, "PING") == 0) {
                listener.out += "PONG\r\n";
                if (!send(listener))
                    return;
            } else if (in.compare(at, 4, "PONG") == 0 && listener.phase == Phase::Subscribing) {
                // Only the first PONG matters; run sees the change after step returns and counts
                // the listener as ready.
                listener.phase = Phase::Ready;
            } else if (in.compare(at, 4, "-ERR") == 0) {
                std::fprintf(stderr, "listener %d: %s\n", listener.index, in.substr(at, end - at).c_str());
            }
            at = end + 2;
        }
        in.erase(0, at);
    }
    void heardCaption(const Listener& listener, const std::string& payload, long long now)
    {
        // The publisher writes compact JSON: "n":12 and "text":"<released ns> ...".
        if (payload.find("\"type\":\"caption\"") == std::string::npos)
            return;
        const size_t n = payload.find("\"n\":");
        const size_t text = payload.find("\"text\":\"");
        if (n == std::string::npos || text == std::string::npos)
            return;
        // The offsets are the lengths of the searched keys, 4 and 8 characters, and strtoll stops
        // at the first character that is not a digit.
        const long long sentence = std::strtoll(payload.c_str() + n + 4, nullptr, 10);
        const long long released = std::strtoll(payload.c_str() + text + 8, nullptr, 10);
        const long long subject = listener.index % (long long)settings.subjects.size();
        // Subject 2 and sentence 7 give the key 8589934599, which main splits again with a shift
        // and a mask. A caption not heard before starts at zero.
        Caption& caption = heard[subject << 32 | sentence];
        ++caption.receipts;
        caption.latest = std::max(caption.latest, now - released);
    }

    const Settings& settings;
    std::vector<Listener> listeners;
    int poll = -1;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s CA USER PASSWORD LISTENERS THREADS PORT,... SUBJECT,...\n", argv[0]);
        return 2;
    }
    // One descriptor per listener: as many as the hard limit allows.
    raiseDescriptorLimit();

    Settings settings;
    settings.tls = SSL_CTX_new(TLS_client_method());
    if (SSL_CTX_load_verify_locations(settings.tls, argv[1], nullptr) != 1) {
        std::fprintf(stderr, "cannot read the CA %s\n", argv[1]);
        return 2;
    }
    SSL_CTX_set_verify(settings.tls, SSL_VERIFY_PEER, nullptr);
    // Idle listeners are most of the time: no buffers held between messages.
    SSL_CTX_set_mode(settings.tls, SSL_MODE_RELEASE_BUFFERS);
    settings.connect = std::string("CONNECT {\"verbose\":false,\"pedantic\":false,\"tls_required\":true,\"user\":\"") +
                       argv[2] + "\",\"pass\":\"" + argv[3] +
                       "\",\"name\":\"bench-listener\",\"lang\":\"c\",\"version\":\"1\",\"protocol\":1}\r\n";
    const int count = std::atoi(argv[4]);
    const int threads = std::max(1, std::atoi(argv[5]));
    for (const std::string& port : split(argv[6], ','))
        settings.ports.push_back(std::atoi(port.c_str()));
    settings.subjects = split(argv[7], ',');

    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) {
        std::vector<int> mine;
        for (int i = t; i < count; i += threads)
            mine.push_back(i);
        workers.push_back(std::make_unique<Worker>(settings, std::move(mine)));
    }
    std::vector<std::thread> running;
    running.reserve(workers.size());
    for (auto& worker : workers)
        running.emplace_back([&worker] { worker->run(); });

    // Setting up stops counting when nothing has moved for 20 s.
    int before = -1;
    long long still = monotonicNs();
    while (ready + failed < count && monotonicNs() - still < 20'000'000'000LL) {
        if (ready + failed != before) {
            before = ready + failed;
            still = monotonicNs();
        }
        usleep(50'000);
    }
    std::printf("ready %d %d\n", ready.load(), count - ready.load());
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
    }
    ending = true;
    for (std::thread& thread : running)
        thread.join();
    std::map<long long, Caption> all;
    long long receipts = 0;
    for (const auto& worker : workers)
        for (const auto& [key, caption] : worker->heard) {
            Caption& merged = all[key];
            merged.receipts += caption.receipts;
            merged.latest = std::max(merged.latest, caption.latest);
            receipts += caption.receipts;
        }
    for (const auto& [key, caption] : all)
        std::printf("caption %lld %lld %lld %lld\n", key >> 32, key & 0xffffffffLL, caption.receipts, caption.latest);
    std::printf("receipts %lld %d\n", receipts, lost.load());
    std::fflush(stdout);
    SSL_CTX_free(settings.tls);
    return 0;
}
