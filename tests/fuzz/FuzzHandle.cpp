// Arbitrary service messages through LiveEngine::handle, in both modes.
#include "engine/LiveEngine.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    LiveEngine engine;
    engine.endpoint.host = QStringLiteral("127.0.0.1");
    engine.endpoint.port = 9;
    engine.running = true;
    engine.inFlight = 3; // sentences queue up instead of going to the network
    engine.turnMode = data[0] & 1;
    engine.sessionReady = data[0] & 2;
    engine.segmenter.setMode(data[0] % 3, QString());
    // Several messages: split at every 0x00 byte.
    const QByteArray all(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& message : all.split('\0'))
        engine.handle(message);
    return 0;
}
