#include "publishing/NatsClient.h"

#include "platform/OnDemandLibrary.h"

namespace lumora {

NatsClient NatsClient::open()
{
    platform::OnDemandLibrary library("NATS", "libnats.so.3.4", "libnats3.4");
    NatsClient client;
#define LUMORA_NATS_FIND(name) library.find(client.name, #name);
    LUMORA_NATS_FUNCTIONS(LUMORA_NATS_FIND)
#undef LUMORA_NATS_FIND
    client.problem = library.problem();
    return client;
}

} // namespace lumora
