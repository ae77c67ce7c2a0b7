// The publisher where this build has no NATS client (Windows, whose client library cannot be built here
// yet): it takes every call and only says, through its state, that the cluster is not in this build.
#include "publishing/NatsPublisher.h"

#include "log/Log.h"

namespace lumora {

struct NatsPublisher::Shared {
    State current;
};

bool NatsPublisher::available()
{
    return false;
}

QString NatsPublisher::clientProblem()
{
    return {};
}

NatsPublisher::NatsPublisher(NatsTarget, qsizetype) : shared(std::make_shared<Shared>())
{
    shared->current.trouble = NatsTrouble::NotInThisBuild;
    logLine(QStringLiteral("Internet: no disponible en esta versión: los subtítulos no se publican en el clúster"));
}

NatsPublisher::~NatsPublisher() = default;

bool NatsPublisher::finish(int)
{
    return true;
}

void NatsPublisher::startRun(qint64, const QJsonArray&, qint64) {}

void NatsPublisher::publish(const Caption&, qint64) {}

void NatsPublisher::retract(int, const QStringList&, qint64) {}

void NatsPublisher::setState(ServiceState, qint64) {}

NatsPublisher::State NatsPublisher::state() const
{
    return shared->current;
}

} // namespace lumora
