#pragma once

#include "hub/Outlet.h"
#include "publishing/NatsPublisher.h"

#include <memory>

namespace lumora {

// The captions beyond the room, when a cluster is set: joined again only when its settings changed.
class ClusterOutlet : public Outlet {
public:
    void runStarted(const RunStart& run) override;
    void accepted(const HeardSentence& sentence, qint64 atMs) override;
    void released(const Caption& caption, qint64 atMs) override;
    void corrected(const Caption& caption, qint64 atMs) override;
    void retracted(int sentence, qint64 atMs) override;
    void stateChanged(ServiceState state, qint64 atMs) override;

    // The program is closing: waits at most ms for the cluster to take what was sent.
    void finish(int ms);
    // The publisher of the current or last run; null when no cluster is set.
    const NatsPublisher* publisher() const { return nats.get(); }

private:
    std::unique_ptr<NatsPublisher> nats;
    NatsTarget joined;     // what nats was made with
    QStringList languages; // the ids the run offers
    bool originalFromHeard = true;
};

} // namespace lumora
