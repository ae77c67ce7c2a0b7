#include "hub/ClusterOutlet.h"

#include "log/Log.h"
#include "pipeline/Languages.h"

namespace lumora {

void ClusterOutlet::runStarted(const RunStart& run)
{
    languages.clear();
    for (const ListenerLanguage& language : run.languages.offered)
        languages << language.id;
    originalFromHeard = run.languages.originalFromHeard;
    if (!run.cluster) {
        nats.reset();
        return;
    }
    if (!nats || !(*run.cluster == joined)) {
        nats = std::make_unique<NatsPublisher>(*run.cluster);
        joined = *run.cluster;
        logLine(QStringLiteral("Internet: publicando en ") + run.cluster->servers.join(QStringLiteral(", ")));
    }
    nats->startRun(run.number, languagesJson(run.languages.offered), run.startedMs);
}

void ClusterOutlet::accepted(const HeardSentence& sentence, qint64 atMs)
{
    if (nats && originalFromHeard)
        nats->publish({originalLanguage(), sentence.sentence, sentence.corrected, 0}, atMs);
}

void ClusterOutlet::released(const Caption& caption, qint64 atMs)
{
    if (nats)
        nats->publish(caption, atMs);
}

void ClusterOutlet::corrected(const Caption& caption, qint64 atMs)
{
    if (nats)
        nats->publish(caption, atMs);
}

void ClusterOutlet::retracted(int sentence, qint64 atMs)
{
    if (nats)
        nats->retract(sentence, languages, atMs);
}

void ClusterOutlet::stateChanged(ServiceState state, qint64 atMs)
{
    if (nats)
        nats->setState(state, atMs);
}

void ClusterOutlet::finish(int ms)
{
    if (nats)
        nats->finish(ms);
}

} // namespace lumora
