#pragma once

#include "captions/CaptionStyle.h"
#include "engine/Caption.h"
#include "hub/RunController.h"

#include <QHostAddress>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumora {

// An address phones can reach this machine at, and what it is (Wi-Fi, cable), as the operator chooses it.
struct JoinAddress {
    QHostAddress address;
    QString network; // the interface's name as the system gives it
    bool wireless = false;
};

// This machine's addresses on its networks, those on Wi-Fi or cable first, then the others; loopback and
// link-local addresses are left out.
QList<JoinAddress> joinAddresses();

// The phones of the congregation: turns the phones' server on and off (through the run controller) on the
// port and interface of the settings, shows the join address and its QR code, and puts the invitation on the
// hall. The captions reach the phones through the phones' outlet, not through here.
class ListenerPanel : public QWidget {
public:
    ListenerPanel(QSettings& settings, RunController& run, QWidget* parent = nullptr);

    // Messages for the status line; trouble of the server in plain words for the banner (empty: none now).
    std::function<void(const QString&)> notify = [](const QString&) {};
    std::function<void(const QString&)> trouble = [](const QString&) {};
    // The invitation for the hall, or nothing to take it away; true when the hall screens are on to show it.
    using Slide = std::function<QImage(const QSize&)>;
    std::function<bool(Slide)> slideWanted = [](const Slide&) { return false; };

    // Turns the server on or off, as the operator's switch does.
    void setOn(bool on);
    bool isOn() const { return run.phones().port() != 0; }
    // "http://<address>:<port>/", or the page on the internet when that is chosen; empty when there is none.
    QString joinAddress() const;
    // The page listeners anywhere join at, offered beside this machine's addresses; empty for none.
    void setInternetPage(const QString& url);
    const PhonesOutlet& listeners() const { return run.phones(); }

    // "Teléfonos: 12 (Inglés 8 · Portugués 4)"; empty while off.
    QString healthLine() const;

    // The panel's controls, for tests that act as the operator would.
    QCheckBox* onBox() const { return toggle; }
    QComboBox* addressList() const { return addresses; }
    QLabel* codeImage() const { return code; }
    QPushButton* slideButton() const { return slideBtn; }
    void settingsDialog();

private:
    void refreshAddresses();
    // Tells the banner of a trouble once, and once of its end.
    void report(const QString& text);
    void showJoin();
    void toggleSlide();
    // Puts the invitation on the hall, or takes it away, and says so on its button.
    bool showSlide(bool on);
    // The hall's first caption takes the invitation away.
    void firstCaption();
    // The service's state changed: an invitation on the hall says it anew.
    void serviceChanged();
    ListenerLimits limitsFromSettings() const;

    QSettings& settings;
    RunController& run;
    QString reported; // the trouble the banner was told of
    QString internetPage;
    bool slideShown = false; // the invitation is on the hall
    QCheckBox* toggle;
    QComboBox* addresses;
    QLabel* address;
    QLabel* code;
    QPushButton* slideBtn;
    QTimer networkWatch; // while on: the machine's addresses come and go with its networks
};

} // namespace lumora
