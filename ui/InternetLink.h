#pragma once

#include "engine/Caption.h"
#include "engine/LiveEngine.h"
#include "publishing/NatsPublisher.h"

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace lumora {

// The captions beyond the room: when the settings name a NATS cluster, every run and every released
// caption is published to it (the password of its account in the system credential store), and the
// health line says how that goes. The window tells it of runs and captions.
class InternetLink {
public:
    explicit InternetLink(QSettings& settings);
    ~InternetLink();

    // Messages for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};

    // Whether the settings name a cluster.
    bool isConfigured() const;
    // A new run: the cluster is (re)joined as the settings now say, and told the run's languages.
    void runStarted(const LiveEngine::Options& options, qint64 runNumber, qint64 timeMs);
    void caption(const Caption& released, qint64 timeMs);
    void heard(const HeardSentence& sentence, qint64 timeMs);
    // "Internet: conectado · 0 por enviar"; empty when no cluster is set.
    QString healthLine() const;
    // The address listeners anywhere join at (the church's page), when the settings give one.
    QString pageAddress() const;
    const NatsPublisher* publisher() const { return nats.get(); }

    // "Internet...": the cluster's servers, CA, account and page; the password goes to the credential store.
    void settingsDialog(QWidget* parent);

private:
    NatsTarget targetFromSettings() const;
    QStringList servers() const;

    QSettings& settings;
    std::unique_ptr<NatsPublisher> nats;
    NatsTarget joined;             // what nats was made with
    bool originalFromHeard = true; // the run releases no original captions of its own
};

} // namespace lumora
