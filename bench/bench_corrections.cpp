// How fast an operator's correction reaches the phones, with a caption's release as the baseline, on the
// loopback: the listeners' server called from this main thread as the window calls it, PHONES phones in a
// child process (this program again, epoll, no library between) across three languages, EACH captions
// released in English 20 ms apart, then EACH corrections (revision 1), one for each of those sentences,
// 20 ms apart. Each text starts with its call's time on CLOCK_MONOTONIC, which the phones read at receipt.
// Reports, as JSON, for captions and for corrections: whether every English phone got every one once, the
// time from the call to the first and to the last English phone's receipt, and the main thread's cost per call.
// Usage: bench_corrections [PHONES] [EACH]   (defaults 500 and 200; its phones: --phones PORT PHONES EACH)
#include "listeners/ListenerServer.h"

#include "RawClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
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
#include <vector>

using namespace lumora;

namespace {

using namespace lumora::bench;

const char* const languageNames[] = {"English", "Portuguese", "French"};
constexpr int languageCount = 3;
// The language captioned and corrected; the other phones are there as in a hall, and get no captions.
constexpr int measured = 0;
// Between two calls: an operator fixing a passage sends several corrections a second.
constexpr int spacingMs = 20;
// What the phones wait, after the calls should have ended, for frames still on their way.
constexpr long long graceNs = 30'000'000'000LL;
enum Kind { Captions, Corrections, Kinds };

// One phone of the child process.
struct Phone {
    int fd = -1;
    int language = 0;
    std::string pending;          // bytes of a frame not read whole yet
    std::vector<int> got[Kinds];  // per kind and sentence, how often it came
    int distinct[Kinds] = {0, 0}; // sentences that came, per kind
    int repeated = 0;             // frames that came more than once
    bool dropped = false;         // the server closed it
};

// Per kind and sentence, over the measured language's phones: the earliest and the latest call-to-receipt delay.
struct Spread {
    long long first = LLONG_MAX;
    long long last = 0;
};

bool receiveAll(int fd, char* into, size_t size)
{
    for (size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// Upgrades to a WebSocket, waits for the run frame and names its language as a phone does; blocking, before
// the measuring starts.
bool join(Phone& phone, int port)
{
    phone.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(phone.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return false;
    const int one = 1;
    setsockopt(phone.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!sendAll(phone.fd, "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
        return false;
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(phone.fd, &c, 1, 0) == 1)
        head += c;
    if (head.rfind("HTTP/1.1 101", 0) != 0)
        return false;
    // The server's first frame is the run: {"run":N,"type":"run"}.
    unsigned char start[2] = {0, 0};
    if (!receiveAll(phone.fd, reinterpret_cast<char*>(start), 2) || (start[1] & 0x7f) >= 126)
        return false;
    std::string run(start[1] & 0x7f, '\0');
    if (!receiveAll(phone.fd, run.data(), run.size()) || run.find("\"type\":\"run\"") == std::string::npos)
        return false;
    const size_t at = run.find("\"run\":");
    const long long number = at == std::string::npos ? -1 : std::atoll(run.c_str() + at + 6);
    const std::string hello = std::string("{\"language\":\"") + languageNames[phone.language] +
                              "\",\"after\":-1,\"run\":" + std::to_string(number) + ",\"code\":\"\"}";
    if (!sendAll(phone.fd, clientFrame(0x1, hello)))
        return false;
    fcntl(phone.fd, F_SETFL, fcntl(phone.fd, F_GETFL) | O_NONBLOCK);
    return true;
}

long long numberAfter(const std::string& text, const char* key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + std::strlen(key));
}

// Reads what has come and notes its captions and corrections; false once the server has closed the connection.
bool readFrames(Phone& phone, long long now, std::vector<Spread> (&spreads)[Kinds])
{
    char buffer[65536];
    bool open = true;
    for (;;) {
        const ssize_t n = ::recv(phone.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            phone.pending.append(buffer, size_t(n));
            continue;
        }
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        break;
    }
    std::string& bytes = phone.pending;
    size_t at = 0;
    while (bytes.size() - at >= 2) {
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
            sendAll(phone.fd, clientFrame(0xa, text));
            continue;
        }
        // Compact JSON with its keys in order: "text" comes before "type", and the text starts with the call's time.
        const bool caption = text.find("\"type\":\"caption\"") != std::string::npos;
        const bool correction = text.find("\"type\":\"correction\"") != std::string::npos;
        if (!caption && !(correction && numberAfter(text, "\"revision\":") == 1))
            continue;
        const Kind kind = caption ? Captions : Corrections;
        const long long sentence = numberAfter(text, "\"n\":");
        const long long stamp = numberAfter(text, "\"text\":\"");
        if (phone.language != measured || sentence < 0 || sentence >= (long long)phone.got[kind].size())
            continue;
        if (phone.got[kind][size_t(sentence)]++ != 0) {
            ++phone.repeated;
            continue;
        }
        ++phone.distinct[kind];
        Spread& spread = spreads[kind][size_t(sentence)];
        spread.first = std::min(spread.first, now - stamp);
        spread.last = std::max(spread.last, now - stamp);
    }
    bytes.erase(0, at);
    return open;
}

// The child process: the phones, until every measured phone has every caption and correction or time is up.
int runPhones(int port, int count, int each)
{
    raiseDescriptorLimit();
    std::vector<Phone> phones(size_t(count > 0 ? count : 0));
    const int poll = epoll_create1(0);
    for (int i = 0; i < count; ++i) {
        Phone& phone = phones[size_t(i)];
        phone.language = i % languageCount;
        for (auto& got : phone.got)
            got.assign(size_t(each), 0);
        if (!join(phone, port)) {
            std::fprintf(stderr, "phone %d could not join\n", i);
            return 1;
        }
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.u32 = uint32_t(i);
        epoll_ctl(poll, EPOLL_CTL_ADD, phone.fd, &wanted);
    }
    std::printf("joined\n");
    std::fflush(stdout);
    std::vector<Spread> spreads[Kinds] = {std::vector<Spread>(size_t(each)), std::vector<Spread>(size_t(each))};
    const long long deadline = monotonicNs() + 2LL * each * spacingMs * 1'000'000LL + graceNs;
    const auto done = [&] {
        return std::all_of(phones.begin(), phones.end(), [&](const Phone& p) {
            return p.dropped || p.language != measured ||
                   (p.distinct[Captions] == each && p.distinct[Corrections] == each);
        });
    };
    std::vector<epoll_event> ready(256);
    while (!done() && monotonicNs() < deadline) {
        const int n = epoll_wait(poll, ready.data(), int(ready.size()), 1000);
        const long long now = monotonicNs();
        for (int k = 0; k < n; ++k) {
            Phone& phone = phones[ready[size_t(k)].data.u32];
            if (!readFrames(phone, now, spreads)) {
                phone.dropped = true;
                epoll_ctl(poll, EPOLL_CTL_DEL, phone.fd, nullptr);
            }
        }
    }
    int following = 0;
    int dropped = 0;
    bool complete[Kinds] = {true, true};
    for (const Phone& p : phones) {
        dropped += p.dropped ? 1 : 0;
        if (p.language != measured)
            continue;
        ++following;
        for (int kind = 0; kind < Kinds; ++kind)
            complete[kind] = complete[kind] && !p.dropped && p.repeated == 0 && p.distinct[kind] == each;
    }
    double figures[Kinds][3] = {}; // last median, last p99, first median, in ms
    for (int kind = 0; kind < Kinds; ++kind) {
        std::vector<double> first;
        std::vector<double> last;
        for (const Spread& spread : spreads[kind])
            if (spread.first != LLONG_MAX) {
                first.push_back(double(spread.first) / 1e6);
                last.push_back(double(spread.last) / 1e6);
            }
        figures[kind][0] = percentile(last, 0.5);
        figures[kind][1] = percentile(last, 0.99);
        figures[kind][2] = percentile(first, 0.5);
    }
    std::printf("{\"phones_following\": %d, \"phones_dropped\": %d, \"every_phone_got_every_caption\": %s, "
                "\"every_phone_got_every_correction\": %s, \"caption_last_phone_median_ms\": %.3f, "
                "\"caption_last_phone_p99_ms\": %.3f, \"caption_first_phone_median_ms\": %.3f, "
                "\"correction_last_phone_median_ms\": %.3f, \"correction_last_phone_p99_ms\": %.3f, "
                "\"correction_first_phone_median_ms\": %.3f}\n",
                following, dropped, complete[Captions] ? "true" : "false", complete[Corrections] ? "true" : "false",
                figures[Captions][0], figures[Captions][1], figures[Captions][2], figures[Corrections][0],
                figures[Corrections][1], figures[Corrections][2]);
    for (const Phone& p : phones)
        ::close(p.fd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--phones") == 0)
        return runPhones(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    const int expected = argc > 1 ? std::atoi(argv[1]) : 500;
    const int each = argc > 2 ? std::atoi(argv[2]) : 200;
    // Every phone comes from the loopback here: the limit from one address is a phone's, not a test client's.
    ListenerLimits limits;
    limits.listeners = expected + 100;
    limits.perAddress = expected + 100;
    ListenerServer server(limits);
    if (!server.start(QHostAddress::LocalHost, 0))
        return 1;
    QList<ListenerLanguage> offered;
    for (const char* name : languageNames) {
        const QString language = QString::fromLatin1(name);
        offered.append({language, {}, language, language});
    }
    server.setLanguages(offered);
    server.setState(ServiceState::Live);
    const QString language = QString::fromLatin1(languageNames[measured]);

    QProcess phones;
    phones.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phones.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--phones"), QString::number(server.port()),
                                                           QString::number(expected), QString::number(each)});

    std::vector<qint64> costs[Kinds]; // ns on this thread, per call
    int step = 0;
    QTimer calls;
    calls.setTimerType(Qt::PreciseTimer);
    calls.setInterval(spacingMs);
    QObject::connect(&calls, &QTimer::timeout, [&] {
        if (step == 2 * each) {
            calls.stop();
            return;
        }
        const Kind kind = step < each ? Captions : Corrections;
        const int sentence = kind == Captions ? step : step - each;
        // The texts are as long as a spoken sentence and its corrected wording.
        const qint64 stamp = monotonicNs();
        const Caption caption =
            kind == Captions
                ? Caption{language, sentence,
                          QString::number(stamp) +
                              QStringLiteral(" and this is a sentence of a sermon as it is said in the church, "
                                             "of a usual length."),
                          1.0}
                : Caption{language, sentence,
                          QString::number(stamp) +
                              QStringLiteral(" and this is a sentence of the sermon as it was said in the church, "
                                             "of a usual length."),
                          1.0, 1};
        const qint64 calling = monotonicNs();
        if (kind == Captions)
            server.publish(caption);
        else
            server.correct(caption);
        costs[kind].push_back(monotonicNs() - calling);
        ++step;
    });

    QTimer waiting;
    waiting.setInterval(100);
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        int all = 0;
        for (int count : server.listeners())
            all += count;
        if (all < expected)
            return;
        waiting.stop();
        calls.start();
    });
    waiting.start();
    QObject::connect(&phones, &QProcess::finished, &app, [&] {
        const QByteArray output = phones.readAllStandardOutput();
        const qsizetype start = output.indexOf('{');
        QJsonObject figures = start < 0 ? QJsonObject{} : QJsonDocument::fromJson(output.mid(start)).object();
        if (figures.isEmpty()) {
            std::fprintf(stderr, "the phones gave no figures\n");
            QCoreApplication::exit(1);
            return;
        }
        figures[QStringLiteral("phones")] = expected;
        figures[QStringLiteral("languages")] = languageCount;
        figures[QStringLiteral("captions")] = int(costs[Captions].size());
        figures[QStringLiteral("corrections")] = int(costs[Corrections].size());
        figures[QStringLiteral("caption_cost_median_us")] = percentile(costs[Captions], 0.5) / 1000;
        figures[QStringLiteral("caption_cost_p99_us")] = percentile(costs[Captions], 0.99) / 1000;
        figures[QStringLiteral("correction_cost_median_us")] = percentile(costs[Corrections], 0.5) / 1000;
        figures[QStringLiteral("correction_cost_p99_us")] = percentile(costs[Corrections], 0.99) / 1000;
        const double caption = figures[QStringLiteral("caption_last_phone_median_ms")].toDouble();
        const double correction = figures[QStringLiteral("correction_last_phone_median_ms")].toDouble();
        figures[QStringLiteral("correction_over_caption_last_phone_median")] = caption > 0 ? correction / caption : 0;
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
        QCoreApplication::exit(0);
    });
    return app.exec();
}
