#pragma once

#include "hub/RunController.h"

#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace lumora {

// The captions beyond the room, as the operator sees them: the settings of the NATS cluster (the password of
// its account in the system credential store), the target the cluster's outlet publishes to, and how that goes in
// the health line; what the operator must mend (a password, a certificate, a full stream) goes to the
// banner too, with what to do. The cluster's outlet publishes; this only reads its publisher's state.
class InternetLink {
public:
    InternetLink(QSettings& settings, const RunController& run);

    // Messages for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The banner's text while the cluster needs the operator; empty once it no longer does.
    std::function<void(const QString&)> trouble = [](const QString&) {};

    // Whether the settings name a cluster.
    bool isConfigured() const;
    // Where a run starting now publishes, as the settings now say; none when no cluster is set.
    std::optional<NatsTarget> target() const;
    // "Internet: conectado · 0 por enviar"; empty when no cluster is set.
    QString healthLine() const;
    // Looks at how publishing goes (on the window's 1 s clock): a new trouble reaches the banner.
    void watch();
    // The address listeners anywhere join at (the church's page), when the settings give one.
    QString pageAddress() const;

    // "Internet...": the cluster's servers, CA, account and page; the password goes to the credential store.
    void settingsDialog(QWidget* parent);

private:
    NatsTarget targetFromSettings() const;
    QStringList servers() const;
    // What the banner says of a trouble that does not mend by itself; empty for those that do.
    QString bannerText(const NatsPublisher::State& state) const;

    QSettings& settings;
    const RunController& run;
    const NatsPublisher* watched = nullptr;    // the publisher the banner was last told of
    NatsTrouble bannerFor = NatsTrouble::None; // the trouble the banner was last told of
};

} // namespace lumora
