#include "listeners/JoinCode.h"
#include "platform/CredentialStore.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Phone.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "tests/support/WindowRig.h"
#include "ui/CaptionWindow.h"
#include "ui/ListenerPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

// The congregation's phones: their panel and settings, the cluster on the internet and the invitation.
class TestWindowPhones : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
    // The congregation's phones: a port already taken is said plainly; on a free one the window shows the
    // join address and its QR code, the invitation stands on the hall until the first caption, and phones
    // follow their language, the original among them, counted in the health line.
    void phones()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 port = taken.serverPort();
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("also_translate"), QStringList{u("Portuguese")});
        CaptionWindow w;
        w.resize(1280, 800);
        w.show();
        ListenerPanel* phones = WindowProbe::controls(w).phones;
        QVERIFY(!phones->isOn()); // off until the operator turns it on
        phones->onBox()->click();
        QVERIFY(!phones->isOn());
        QVERIFY(!phones->onBox()->isChecked());
        QVERIFY(WindowProbe::controls(w).banner->isVisible());
        QVERIFY2(WindowProbe::controls(w).banner->text().contains(u("no se pudo abrir el puerto %1").arg(port)),
                 qPrintable(WindowProbe::controls(w).banner->text()));
        taken.close();
        phones->onBox()->click();
        QVERIFY(phones->isOn());
        QVERIFY(!WindowProbe::controls(w).banner->isVisible());
        QVERIFY(appSettings().value(u("listeners_on")).toBool());
        const QString join = u("http://127.0.0.1:%1/").arg(port);
        QCOMPARE(phones->joinAddress(), join);

        // The QR code as the operator sees it, read back from the window's picture.
        QApplication::processEvents();
        QTemporaryDir dir;
        const QString shot = dir.filePath(u("window.png"));
        QVERIFY(w.grab().save(shot));
        QCOMPARE(qrCodeIn(shot), join);

        QTest::mouseClick(phones->slideButton(), Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->showsSlide());
        QVERIFY(WindowProbe::controls(w).preview->showsSlide());
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        const QString slide =
            artifacts.isEmpty() ? dir.filePath(u("slide.png")) : artifacts + u("/hall-join-slide.png");
        QDir().mkpath(QFileInfo(slide).path());
        QImage hall(1920, 1080, QImage::Format_RGB32);
        WindowProbe::controls(w).hall->resize(hall.size());
        WindowProbe::controls(w).hall->render(&hall);
        QVERIFY(hall.save(slide));
        QCOMPARE(qrCodeIn(slide), join);

        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        Phone portuguese(port);
        QVERIFY(portuguese.follow(u("Portuguese"), -1));
        Phone original(port);
        QVERIFY(original.follow(u("Original"), -1));
        QTRY_COMPARE(phones->listeners().listeners().value(u("Original")), 1);
        WindowProbe::engine(w)->onSegment(u("Dios es fiel en todo tiempo."));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines(),
                                  QStringList{u("EN: Dios es fiel en todo tiempo.")}, 5000);
        QVERIFY(!WindowProbe::controls(w).hall->showsSlide()); // the captions take its place
        QTRY_COMPARE_WITH_TIMEOUT(portuguese.texts, QStringList{u("PO: Dios es fiel en todo tiempo.")}, 5000);
        QCOMPARE(original.texts, QStringList{u("Dios es fiel en todo tiempo.")});
        WindowProbe::updateHealth(w);
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(u("\nTeléfonos: 2 (Original 1 · Portugués 1)")),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
        QApplication::processEvents(); // the layout makes room for the longer health line
        if (!artifacts.isEmpty())
            w.grab().save(artifacts + u("/window-phones-1280x800.png"));
        QTest::mouseClick(phones->slideButton(), Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->showsSlide());
        phones->onBox()->click(); // off: the phones are let go, and the invitation leaves the hall
        QVERIFY(!WindowProbe::controls(w).hall->showsSlide());
        QCOMPARE(phones->slideButton()->text(), u("Mostrar código en sala"));
        QTRY_COMPARE(portuguese.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!appSettings().value(u("listeners_on")).toBool());
    }

    // Phones left on come back at the next start; a port taken meanwhile is told in the banner then too.
    void phonesOnAtStart()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 port = taken.serverPort();
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("listeners_on"), true);
        {
            CaptionWindow w;
            w.show();
            QTRY_VERIFY(WindowProbe::controls(w).banner->isVisible());
            QVERIFY(WindowProbe::controls(w).banner->text().contains(u("no se pudo abrir el puerto %1").arg(port)));
            QVERIFY(!WindowProbe::controls(w).phones->isOn());
        }
        taken.close();
        lumora::i18n::setLanguage(QStringLiteral("en"));
        const auto spanish = qScopeGuard([] { lumora::i18n::setLanguage(QStringLiteral("es")); });
        CaptionWindow w;
        QTRY_VERIFY(WindowProbe::controls(w).phones->isOn());
        QCOMPARE(WindowProbe::controls(w).phones->joinAddress(), u("http://127.0.0.1:%1/").arg(port));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            w.resize(1920, 1080);
            w.show();
            QApplication::processEvents();
            QDir().mkpath(artifacts);
            w.grab().save(artifacts + u("/window-phones-en-1920x1080.png"));
        }
    }

    // Without the QR code's library the phones are still on and the address is shown, with the package to
    // install; no code and no slide button.
    void phonesWithoutTheQrLibrary()
    {
        qputenv("LUMORA_LIBRARY_QRENCODE", "/nonexistent/libqrencode.so.4");
        const auto restore = qScopeGuard([] { qunsetenv("LUMORA_LIBRARY_QRENCODE"); });
        const quint16 port = freePort();
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("listeners_on"), true);
        CaptionWindow w;
        w.show();
        QTRY_VERIFY(WindowProbe::controls(w).phones->isOn());
        QLabel* told = nullptr;
        for (QLabel* label : w.findChildren<QLabel*>())
            if (label->text().startsWith(u("http://127.0.0.1:%1/").arg(port)))
                told = label;
        QVERIFY(told);
        QVERIFY2(told->text().endsWith(u("Sin código QR: falta su biblioteca; instala el paquete libqrencode4 "
                                         "(/nonexistent/libqrencode.so.4: cannot open shared object file: No such "
                                         "file or directory).")),
                 qPrintable(told->text()));
        QVERIFY(!w.findChild<QLabel*>(u("joinCode"))->isVisible());
        QVERIFY(!w.findChild<QPushButton*>(u("joinSlide"))->isVisible());
    }

    // A cluster that cannot be reached holds up nothing: the hall and the phones get their captions, and the
    // health line says how many wait for the internet.
    void clusterAway()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QTcpServer closed; // a port nobody answers on, once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 nowhere = closed.serverPort();
        closed.close();
        appSettings().setValue(u("nats_servers"), u("tls://127.0.0.1:%1").arg(nowhere));
        const QString page = u("https://www.example.org/subtitulos/?nats=wss://nats.example.org:8443&user=listener");
        appSettings().setValue(u("nats_page"), page);
        CaptionWindow w;
        // With the phones here off, the page on the internet is the address to join at.
        QCOMPARE(WindowProbe::controls(w).phones->joinAddress(), page);
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QElapsedTimer took;
        took.start();
        for (const char* said : {"Dios es fiel.", "Su misericordia es para siempre."})
            WindowProbe::engine(w)->onSegment(u(said));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), 2, 5000);
        QVERIFY2(took.elapsed() < 2000, "the hall waited for the cluster");
        WindowProbe::updateHealth(w);
        // The run, its state, its two captions and two originals: six messages wait.
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(
                     u("Internet: sin conexión · 6 por enviar (salen en orden al volver)")),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
    }

    // A cluster that refuses the password is told so in the health line, the banner and the log (once), with
    // what to mend: never with the promise of a cluster that comes back by itself.
    void clusterRefusesPassword_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("health");
        QTest::addColumn<QString>("banner");
        QTest::newRow("Spanish") << u("es")
                                 << u("Internet: usuario o contraseña rechazados · 2 por enviar (no salen hasta "
                                      "corregirlo)")
                                 << u("El clúster de internet rechazó el usuario «publisher» o su contraseña. "
                                      "Corrígelos en «Internet...» e inicia de nuevo la traducción.");
        QTest::newRow("English") << u("en")
                                 << u("Internet: user or password refused · 2 to send (they do not go out until it "
                                      "is fixed)")
                                 << u("The internet cluster refused the user «publisher» or its password. Correct "
                                      "them in «Internet...» and start the translation again.");
    }
    void clusterRefusesPassword()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        QFETCH(QString, health);
        QFETCH(QString, banner);
        NatsCluster cluster;
        QVERIFY(cluster.start());
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        appSettings().setValue(u("nats_servers"), cluster.urls().join(u(", ")));
        appSettings().setValue(u("nats_ca"), cluster.caFile());
        appSettings().setValue(u("nats_user"), u("publisher"));
        const QByteArray wrong = "not-the-password";
        QVERIFY(!lumora::platform::writeCredential(u("NorvaSuite/nats"), wrong));
        const auto forget = qScopeGuard([] { lumora::platform::writeCredential(u("NorvaSuite/nats"), QByteArray()); });
        lumora::i18n::setLanguage(language);
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::controls(w).banner->text(), banner, 20000);
        QVERIFY(!WindowProbe::controls(w).banner->isHidden());
        QTest::qWait(3000); // several tries more
        WindowProbe::updateHealth(w);
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(health),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(u("Internet: el clúster rechaza el usuario o la contraseña")).size(), 1);
        QVERIFY(!lines.join(u("\n")).contains(QString::fromLatin1(wrong)));
    }

    void handEditedPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("told");
        const QString notANumber = u(" no es un número de 1 a 65535.");
        QTest::newRow("letters") << u("abc") << QString() << u("el puerto «abc»") + notANumber;
        QTest::newRow("zero") << u("0") << QString() << u("el puerto «0»") + notANumber;
        QTest::newRow("too high") << u("70000") << QString() << u("el puerto «70000»") + notANumber;
        QTest::newRow("control characters") << u("80\x1b[2J80") << QString() << u("el puerto «80[2J80»") + notANumber;
        QTest::newRow("not an address") << u("8080") << u("la-iglesia")
                                        << u("la red «la-iglesia» no es una dirección de este equipo.");
    }
    void handEditedPort()
    {
        QFETCH(QString, port);
        QFETCH(QString, network);
        QFETCH(QString, told);
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), network);
        CaptionWindow w;
        w.show();
        WindowProbe::controls(w).phones->onBox()->click();
        QVERIFY(!WindowProbe::controls(w).phones->isOn());
        QVERIFY(WindowProbe::controls(w).banner->isVisible());
        const QString text = WindowProbe::controls(w).banner->text();
        QVERIFY2(text.startsWith(u("Los teléfonos no pueden conectarse: ") + told), qPrintable(text));
        QVERIFY2(!text.contains(u("()")), qPrintable(text));
    }

    // The phones' settings show the address the settings hold, even one no network has (the loopback), and
    // saving keeps it; every hint of an empty field is seen whole.
    void phoneSettingsKeepTheAddress()
    {
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        CaptionWindow w;
        QString shown;
        QStringList cut;
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->adjustSize();
            auto* where = dialog->findChild<QComboBox*>(u("interface"));
            shown = where->currentText();
            for (auto* field : dialog->findChildren<QLineEdit*>())
                if (field->fontMetrics().horizontalAdvance(field->placeholderText()) > field->contentsRect().width())
                    cut << field->objectName();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        w.findChild<QPushButton*>(u("phoneSettings"))->click();
        QCOMPARE(shown, u("127.0.0.1 · solo este equipo"));
        QCOMPARE(cut, QStringList());
        QCOMPARE(appSettings().value(u("listeners_interface")).toString(), u("127.0.0.1"));
        appSettings().remove(u("listeners_interface"));
    }

    // The invitation with the Wi-Fi, the code and the service not begun: its code still reads, and each
    // addition takes room of its own.
    void invitationWithWifi()
    {
        const QString address = u("http://192.168.1.20:8080/");
        const QSize hall(1920, 1080);
        const QImage plain = joinSlide({address, {}, {}, {}, ServiceState::Live}, hall);
        const QImage full =
            joinSlide({address, u("4821"), u("Iglesia-Invitados"), u("paz2026"), ServiceState::Waiting}, hall);
        QTemporaryDir dir;
        const QString path = dir.filePath(u("invitation.png"));
        QVERIFY(full.save(path));
        QCOMPARE(qrCodeIn(path), address);
        QVERIFY(plain != full &&
                joinSlide({address, {}, u("Iglesia-Invitados"), {}, ServiceState::Live}, hall) != plain);
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty())
            full.save(artifacts + u("/hall-join-slide-wifi.png"));
    }
};

QTEST_MAIN(TestWindowPhones)
#include "TestWindowPhones.moc"
