// The check before a service.
#include "ui/ServiceCheck.h"

#include "audio/Gst.h"
#include "hub/RunController.h"
#include "i18n/Texts.h"
#include "log/Log.h"
#include "ui/EngineWords.h"
#include "ui/Guarded.h"
#include "ui/HallScreens.h"
#include "ui/SessionControls.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QSslSocket>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Fills five lines of a dialog, each with a verdict and a text that says what to do. Components
// and hall screens are judged at once, while the network reply and the microphone timer answer
// later. All of them report through set(), which stores the verdict, repaints the label and, once
// no line is waiting, writes the summary and the log and calls done. One request settles both the
// service line and the key line. run() drops whatever the previous run left pending and resets the
// lines before it starts, so it can be repeated while another check is under way.
constexpr int serviceCheckMs = 10000;
// 50 ticks of 100 ms give the microphone about 5 seconds before it counts as silent.
constexpr int listenForTicks = 50;  // of 100 ms
// 20 * log10(0.003) is about -50.5 dBFS, so a signal must rise some 3.5 dB over the silence level
// to count as sound.
constexpr double soundPeak = 0.003; // above the engine's silence (-54 dBFS)

QString sheetFor(ServiceCheck::Verdict verdict)
{
    // Note and Waiting share the neutral colour; the mark from markFor() is what tells them apart.
    const char* colour = verdict == ServiceCheck::Verdict::Good  ? "#1f6b45"
                         : verdict == ServiceCheck::Verdict::Bad ? "#7a2233"
                                                                 : "#2b3b52";
    return QStringLiteral("background:%1;color:#ffffff;border-radius:6px;padding:8px 12px;font-size:14px;")
        .arg(QLatin1String(colour));
}

QString markFor(ServiceCheck::Verdict verdict)
{
    switch (verdict) {
    case ServiceCheck::Verdict::Good:
        return QStringLiteral("✔  ");
    case ServiceCheck::Verdict::Bad:
        return QStringLiteral("✘  ");
    case ServiceCheck::Verdict::Note:
        return QStringLiteral("•  ");
    case ServiceCheck::Verdict::Waiting:
        break;
    }
    return QStringLiteral("…  ");
}

} // namespace

ServiceCheck::ServiceCheck(const RunController& runs, SessionControls& controls, HallScreens& hall,
                           std::function<QString()> keyNow, QWidget* parent)
    : QDialog(parent), controller(runs), session(controls), screens(hall), key(std::move(keyNow)), results(Rows),
      summary(new QLabel), again(newButton(Texts::tr("Comprobar otra vez")))
{
    setWindowTitle(Texts::tr("Comprobar todo antes del servicio"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    for (int row = 0; row < Rows; ++row) {
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        labels.push_back(label);
        layout->addWidget(label);
    }
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setStyleSheet(QStringLiteral("font-size:15px;font-weight:700;padding:6px 2px;"));
    layout->addWidget(summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(again, QDialogButtonBox::ActionRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    QObject::connect(again, &QPushButton::clicked, this, [this] { run(); });
    layout->addWidget(buttons);
    listening.setInterval(100);
    QObject::connect(&listening, &QTimer::timeout, this, [this] { listen(); });
    resize(640, 420);
}

ServiceCheck::~ServiceCheck()
{
    // A pending reply must be cut off while the labels and the results still exist.
    stopAsking();
}

void ServiceCheck::stopAsking()
{
    // An aborted reply still finishes: nothing of it may reach the lines (or the window, as it closes).
    if (reply) {
        // Disconnecting has to come before abort(), which emits finished at once and would run the
        // handler of checkService(). As that handler is also what deletes the reply, deleteLater()
        // takes over here.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    listening.stop();
}

bool ServiceCheck::finished() const
{
    // True only when no line is waiting; the lines start as Waiting, so it is false before the
    // first run.
    return std::none_of(results.begin(), results.end(),
                        [](const Line& line) { return line.verdict == Verdict::Waiting; });
}

void ServiceCheck::run()
{
    stopAsking();
    for (int row = 0; row < Rows; ++row)
        set(Row(row), Verdict::Waiting,
            row == Microphone ? Texts::tr("Escuchando el micrófono…") : Texts::tr("Comprobando…"));
    checkParts();
    checkHall();
    checkService();
    if (session.rehearsing()) {
        set(Microphone, Verdict::Note, Texts::tr("Ensayo con un archivo: el micrófono se comprueba al volver a él."));
        return;
    }
    try {
        session.listen();
    } catch (const std::exception& e) {
        set(Microphone, Verdict::Bad, Texts::of(QString::fromUtf8(e.what())));
        return;
    }
    listenTicks = 0;
    listening.start();
}

void ServiceCheck::set(Row row, Verdict verdict, const QString& text)
{
    results[size_t(row)] = {verdict, text};
    labels[size_t(row)]->setText(markFor(verdict) + text);
    labels[size_t(row)]->setStyleSheet(sheetFor(verdict));
    if (verdict == Verdict::Waiting) {
        summary->clear();
        return;
    }
    if (!finished())
        return;
    const auto bad =
        std::count_if(results.begin(), results.end(), [](const Line& line) { return line.verdict == Verdict::Bad; });
    summary->setText(bad == 0 ? Texts::tr("Todo listo para el servicio.")
                              : Texts::tr("Puntos por resolver (en rojo): ") + QString::number(bad));
    for (const Line& line : results)
        logLine(QString::fromUtf8("Comprobación: ") +
                (line.verdict == Verdict::Good  ? QStringLiteral("OK    ")
                 : line.verdict == Verdict::Bad ? QStringLiteral("FALTA ")
                                                : QStringLiteral("INFO  ")) +
                line.text);
    done();
}

void ServiceCheck::checkParts()
{
    QStringList missing;
    for (const char* factory : gst::neededElements)
        if (!gst::hasElement(factory))
            missing << QString::fromUtf8(factory);
    if (!QSslSocket::supportsSsl())
        missing << QStringLiteral("TLS");
    set(Parts, missing.isEmpty() ? Verdict::Good : Verdict::Bad,
        missing.isEmpty() ? Texts::tr("Los componentes de audio y de conexión segura están instalados.")
                          : Texts::tr("Faltan componentes: ") + missing.join(QStringLiteral(", ")) +
                                Texts::tr(". Vuelve a instalar Lumora."));
}

void ServiceCheck::checkHall()
{
    const QList<QScreen*> all = QGuiApplication::screens();
    const int chosen = screens.monitorList()->currentIndex();
    if (all.size() < 2)
        set(Hall, Verdict::Bad,
            Texts::tr("Solo hay un monitor. Conecta el proyector o la pantalla de sala y pulsa «Buscar monitores»."));
    else if (!screens.view().isVisible())
        set(Hall, Verdict::Bad, Texts::tr("Las pantallas de sala están apagadas. Pulsa «Encender pantallas de sala»."));
    else if (chosen < 0 || chosen >= all.size() || screens.view().screen() != all.at(chosen))
        set(Hall, Verdict::Bad,
            Texts::tr("Las pantallas de sala están en otro monitor que el elegido. Apágalas y enciéndelas otra vez."));
    else
        set(Hall, Verdict::Good,
            Texts::tr("Pantallas de sala encendidas en ") + all.at(chosen)->name() + QLatin1Char('.'));
}

void ServiceCheck::checkService()
{
    const QString typed = key();
    reply = network.get(controller.endpoint().request(QStringLiteral("/v1/models/") + RunOptions().translateModel,
                                                      typed, serviceCheckMs));
    limitReply(reply, serviceCheckMs);
    QObject::connect(reply, &QNetworkReply::finished, this, [this, typed, answered = reply.data()] {
        answered->deleteLater();
        const ServiceReply answer = readReply(answered);
        const QString host = controller.endpoint().host;
        if (answer.status == 0) {
            const bool certificate = answer.trouble == NetworkTrouble::CertificateInvalid ||
                                     answer.trouble == NetworkTrouble::CertificateUnverified;
            set(Service, Verdict::Bad,
                (certificate
                     ? Texts::tr("No se pudo comprobar la identidad del servicio (certificado).") + QLatin1Char(' ') +
                           Texts::tr("Revisa la fecha y la hora de este equipo y la red (una red de invitados "
                                     "puede interceptar).")
                     : Texts::tr("No se puede llegar al servicio de traducción.") + QLatin1Char(' ') +
                           Texts::tr("Revisa la conexión a internet de este equipo.")) +
                    QStringLiteral(" (") + troubleText(answer.trouble) + QLatin1Char(')'));
            noteKey(typed);
            return;
        }
        const bool refused = answer.status == 401 || answer.status == 403;
        if (answer.status != 200 && !refused && answer.status != 429) {
            set(Service, Verdict::Bad,
                Texts::tr("El servicio respondió con un error (HTTP ") + QString::number(answer.status) +
                    Texts::tr("). Espera un momento y comprueba otra vez."));
            noteKey(typed);
            return;
        }
        set(Service, Verdict::Good, Texts::tr("El servicio de traducción responde (") + host + QStringLiteral(")."));
        if (typed.isEmpty())
            noteKey(typed);
        else if (refused)
            set(Key, Verdict::Bad,
                Texts::tr("El servicio rechazó la clave.") + QLatin1Char(' ') +
                    Texts::tr("Revisa la clave con «Probar clave» o pide una nueva a quien administra la cuenta."));
        else if (answer.status == 429)
            set(Key, Verdict::Bad,
                Texts::tr("La cuenta del servicio no tiene saldo o llegó a su límite.") + QLatin1Char(' ') +
                    Texts::tr("Quien administra la cuenta debe revisar la facturación."));
        else
            set(Key, Verdict::Good, Texts::tr("Clave válida."));
    });
}

void ServiceCheck::noteKey(const QString& typed)
{
    // A missing key is known without the service: it is the first thing to mend.
    if (typed.isEmpty())
        set(Key, Verdict::Bad, Texts::tr("Falta la clave. Escríbela y pulsa «Guardar clave»."));
    else
        set(Key, Verdict::Note, Texts::tr("La clave se comprueba cuando el servicio responda."));
}

void ServiceCheck::listen()
{
    const QString name = session.deviceList()->currentText();
    if (session.level() > soundPeak) {
        listening.stop();
        set(Microphone, Verdict::Good, Texts::tr("Llega sonido del micrófono: ") + name + QLatin1Char('.'));
        microphoneHeard();
        return;
    }
    if (++listenTicks < listenForTicks)
        return;
    listening.stop();
    set(Microphone, Verdict::Bad,
        Texts::tr("No llega sonido de ") + name + QStringLiteral(". ") +
            Texts::tr("Habla cerca del micrófono; revisa el cable y el volumen de la consola."));
}

} // namespace lumora
