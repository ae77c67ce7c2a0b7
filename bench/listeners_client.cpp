// The phones of the listeners' benches, in one process: LISTENERS WebSocket clients on the loopback, spread
// over five languages, each reading every frame as it comes (epoll, no library between). Each caption text
// starts with its release time on the monotonic clock; the client notes its receipt delay per listener,
// checks that every listener got sentences 0..CAPTIONS-1 of its language in order and once, and prints its
// figures as JSON. Linux only, like the benches.
// Usage: listeners_client PORT LISTENERS CAPTIONS [--history N] [--timed N] [--spread]
//   --history N  the first N sentences were released before the phones came: checked, not timed
//   --timed N    only the N sentences after those are timed (the rest are checked)
//   --spread     each phone from an address of its own in 127.1.0.0/16, as in a hall, rather than 127.0.0.1
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const languages[] = {"English", "Portuguese", "French", "Korean", "Chinese"};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Listener {
    int fd = -1;
    int language = 0;
    std::string pending;   // bytes of a frame not read whole yet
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

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Upgrades to a WebSocket and says which language it follows; blocking, before the measuring starts.
bool join(Listener& listener, int port, uint32_t from)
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
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(listener.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return false;
    const int one = 1;
    setsockopt(listener.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!sendAll(listener.fd, "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
        return false;
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(listener.fd, &c, 1, 0) == 1)
        head += c;
    if (head.rfind("HTTP/1.1 101", 0) != 0)
        return false;
    const std::string hello = std::string("{\"language\":\"") + languages[listener.language] + "\",\"after\":-1}";
    std::string frame;
    frame += char(0x81);
    frame += char(0x80 | hello.size());
    frame.append(4, '\0'); // a zero mask
    frame += hello;
    if (!sendAll(listener.fd, frame))
        return false;
    fcntl(listener.fd, F_SETFL, fcntl(listener.fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// The captions among the frames read whole so far; false once the server has closed the connection.
bool readFrames(Listener& listener, std::vector<Receipt>& receipts, long long now)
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
            break; // no caption is that long
        }
        if (bytes.size() - at < header + length)
            break;
        const int opcode = (unsigned char)bytes[at] & 0x0f;
        const std::string text = bytes.substr(at + header, length);
        at += header + length;
        if (opcode == 0x9) { // a ping: answered, as a browser answers it
            std::string pong;
            pong += char(0x8a);
            pong += char(0x80 | text.size());
            pong.append(4, '\0');
            pong += text;
            sendAll(listener.fd, pong);
            continue;
        }
        const size_t n = text.find("\"n\":");
        const size_t t = text.find("\"text\":\"");
        if (text.find("\"type\":\"caption\"") == std::string::npos || n == std::string::npos || t == std::string::npos)
            continue;
        receipts.push_back({std::atoi(text.c_str() + n + 4), now - std::atoll(text.c_str() + t + 8)});
    }
    bytes.erase(0, at);
    return open;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(share * double(values.size() - 1))];
}

// As many descriptors as the system lets this process have: a hall's phones are more than the default.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int captions = std::atoi(argv[3]);
    int history = 0;
    int timed = -1;
    bool spread = false;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--history" && i + 1 < argc)
            history = std::atoi(argv[++i]);
        else if (option == "--timed" && i + 1 < argc)
            timed = std::atoi(argv[++i]);
        else if (option == "--spread")
            spread = true;
        else
            return 2;
    }
    const int timedEnd = timed < 0 ? captions : std::min(captions, history + timed);
    raiseDescriptorLimit();
    std::vector<Listener> listeners(static_cast<size_t>(count));
    const int poll = epoll_create1(0);
    for (int i = 0; i < count; ++i) {
        Listener& listener = listeners[size_t(i)];
        listener.language = i % 5;
        listener.got.assign(size_t(captions), 0);
        // 127.1.0.1, 127.1.0.2, ...: never .0 or .255, which some stacks treat as broadcast.
        const uint32_t from = spread ? (127u << 24 | 1u << 16 | uint32_t(i / 254) << 8 | uint32_t(1 + i % 254)) : 0;
        if (!join(listener, port, from)) {
            std::fprintf(stderr, "listener %d could not join\n", i);
            return 1;
        }
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.u32 = uint32_t(i);
        epoll_ctl(poll, EPOLL_CTL_ADD, listener.fd, &wanted);
    }
    std::printf("joined\n");
    std::fflush(stdout);
    // Per language and timed sentence: the latest receipt over its listeners; per timed receipt, its delay.
    std::vector<std::vector<long long>> last(5, std::vector<long long>(size_t(captions), 0));
    std::vector<double> each;
    const long long deadline = monotonicNs() + (long long)(captions - history + 30) * 1000000000LL;
    auto done = [&] {
        return std::all_of(listeners.begin(), listeners.end(),
                           [&](const Listener& l) { return l.dropped || l.count == captions; });
    };
    std::vector<epoll_event> ready(256);
    std::vector<Receipt> receipts;
    while (!done() && monotonicNs() < deadline) {
        const int n = epoll_wait(poll, ready.data(), int(ready.size()), 1000);
        const long long now = monotonicNs();
        for (int k = 0; k < n; ++k) {
            Listener& listener = listeners[ready[size_t(k)].data.u32];
            receipts.clear();
            if (!readFrames(listener, receipts, now)) {
                listener.dropped = true;
                epoll_ctl(poll, EPOLL_CTL_DEL, listener.fd, nullptr);
            }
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
                long long& latest = last[size_t(listener.language)][size_t(s)];
                latest = std::max(latest, receipt.delay);
                each.push_back(double(receipt.delay) / 1e6);
            }
        }
    }
    int complete = 0;
    int dropped = 0;
    long long lost = 0;
    long long outOfOrder = 0;
    for (const Listener& l : listeners) {
        complete += l.outOfOrder == 0 && l.count == captions ? 1 : 0;
        dropped += l.dropped ? 1 : 0;
        lost += captions - l.count;
        outOfOrder += l.outOfOrder;
    }
    std::vector<double> fanOut;
    for (const auto& language : last)
        for (int s = history; s < timedEnd; ++s)
            fanOut.push_back(double(language[size_t(s)]) / 1e6);
    std::printf("{\"complete_and_in_order\": %d, \"fan_out_median_ms\": %.2f, \"fan_out_p99_ms\": %.2f, "
                "\"fan_out_max_ms\": %.2f, \"receipt_median_ms\": %.2f, \"receipt_p99_ms\": %.2f, "
                "\"receipt_max_ms\": %.2f, \"captions_lost\": %lld, \"captions_out_of_order\": %lld, "
                "\"listeners_dropped\": %d}\n",
                complete, percentile(fanOut, 0.5), percentile(fanOut, 0.99), percentile(fanOut, 1.0),
                percentile(each, 0.5), percentile(each, 0.99), percentile(each, 1.0), lost, outOfOrder, dropped);
    for (const Listener& l : listeners)
        ::close(l.fd);
    return complete == count ? 0 : 1;
}
