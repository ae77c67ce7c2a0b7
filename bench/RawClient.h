#pragma once

// What the benches' own clients share: plain sockets and the few WebSocket bytes a phone sends, without Qt, so
// that a client costs the machine as little as a phone would.
#include <algorithm>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

namespace lumora::bench {

inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

inline long long monotonicMs()
{
    return monotonicNs() / 1'000'000;
}

// Writes it all on a blocking socket; false once the peer is gone.
inline bool sendAll(int fd, const std::string& bytes)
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

// A frame as a browser sends it: masked (with a zero key, which leaves the bytes as they are), up to 64 KiB.
inline std::string clientFrame(int opcode, const std::string& payload)
{
    std::string frame;
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    frame.append(4, '\0');
    frame += payload;
    return frame;
}

template <typename T> double percentile(std::vector<T> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[size_t(share * double(values.size() - 1))]);
}

// As many descriptors as the system lets this process have: a hall's phones are more than the default.
inline void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace lumora::bench
