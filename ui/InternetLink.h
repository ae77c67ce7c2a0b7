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
// health line says how that goes; what the operator must mend (a password, a certificate, a full stream)
// goes to the banner too, with what to do. The window tells it of runs and captions.
class InternetLink {
public:
    explicit InternetLink(QSettings& settings);
    ~InternetLink();

    // Messages for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The banner's text while the cluster needs the operator; empty once it no longer does.
    std::function<void(const QString&)> trouble = [](const QString&) {};

    // Whether the settings name a cluster.
    bool isConfigured() const;
    // A new run: the cluster is (re)joined as the settings now say, and told the run's languages.
    void runStarted(const LiveEngine::Options& options, qint64 runNumber, qint64 timeMs);
    void caption(const Caption& released, qint64 timeMs);
    void heard(const HeardSentence& sentence, qint64 timeMs);
    // "Internet: conectado · 0 por enviar"; empty when no cluster is set.
    QString healthLine() const;
    // Looks at how publishing goes (on the window's 1 s clock): a new trouble reaches the banner.
    void watch();
    // The address listeners anywhere join at (the church's page), when the settings give one.
    QString pageAddress() const;
    const NatsPublisher* publisher() const { return nats.get(); }

    // "Internet...": the cluster's servers, CA, account and page; the password goes to the credential store.
    void settingsDialog(QWidget* parent);

private:
    NatsTarget targetFromSettings() const;
    QStringList servers() const;
    // What the banner says of a trouble that does not mend by itself; empty for those that do.
    QString bannerText(const NatsPublisher::State& state) const;

    QSettings& settings;
    std::unique_ptr<NatsPublisher> nats;
    NatsTarget joined;                         // what nats was made with
    bool originalFromHeard = true;             // the run releases no original captions of its own
    NatsTrouble bannerFor = NatsTrouble::None; // the trouble the banner was last told of
};

} // namespace lumora
