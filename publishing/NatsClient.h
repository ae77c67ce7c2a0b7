#pragma once

#include <QString>
#include <nats/nats.h>

namespace lumora {

// The functions of libnats (the NATS C client) the publisher calls.
#define LUMORA_NATS_FUNCTIONS(F)                                                                                       \
    F(jsCtx_Destroy)                                                                                                   \
    F(jsPubAck_Destroy)                                                                                                \
    F(jsPubOptions_Init)                                                                                               \
    F(jsStreamConfig_Init)                                                                                             \
    F(jsStreamInfo_Destroy)                                                                                            \
    F(js_AddStream)                                                                                                    \
    F(js_GetStreamInfo)                                                                                                \
    F(js_Publish)                                                                                                      \
    F(natsConnection_Connect)                                                                                          \
    F(natsConnection_Destroy)                                                                                          \
    F(natsConnection_GetConnectedUrl)                                                                                  \
    F(natsConnection_GetLastError)                                                                                     \
    F(natsConnection_GetStats)                                                                                         \
    F(natsConnection_JetStream)                                                                                        \
    F(natsConnection_Status)                                                                                           \
    F(natsOptions_Create)                                                                                              \
    F(natsOptions_Destroy)                                                                                             \
    F(natsOptions_LoadCATrustedCertificates)                                                                           \
    F(natsOptions_SetAllowReconnect)                                                                                   \
    F(natsOptions_SetMaxPingsOut)                                                                                      \
    F(natsOptions_SetMaxReconnect)                                                                                     \
    F(natsOptions_SetPingInterval)                                                                                     \
    F(natsOptions_SetReconnectWait)                                                                                    \
    F(natsOptions_SetSecure)                                                                                           \
    F(natsOptions_SetServers)                                                                                          \
    F(natsOptions_SetTimeout)                                                                                          \
    F(natsOptions_SetUserInfo)                                                                                         \
    F(natsStatistics_Create)                                                                                           \
    F(natsStatistics_Destroy)                                                                                          \
    F(natsStatistics_GetCounts)                                                                                        \
    F(natsStatus_GetText)                                                                                              \
    F(nats_GetLastError)

// libnats, with OpenSSL and protobuf-c behind it, opened when the first publisher starts instead of with the
// program: most services never publish beyond the room, and the first frame does not wait for it. Each
// member is the library's function of the same name.
struct NatsClient {
// The argument is the member's name: it cannot be in parentheses.
#define LUMORA_NATS_MEMBER(name) decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    LUMORA_NATS_FUNCTIONS(LUMORA_NATS_MEMBER)
#undef LUMORA_NATS_MEMBER
    // Empty when every function was found; else the package to install and what the system said.
    QString problem;

    static NatsClient open();
};

} // namespace lumora
