#include "i18n/Texts.h"
#include "ui/LanguageChips.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <set>

using namespace lumora;

namespace {

// Literals here hold accents and «» quotes, so they are decoded as UTF-8 explicitly.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The first languages of the list, as the translator is told them.
QStringList firstLanguages(int count)
{
    // Japanese is left out on purpose of the rows below: with 8 or 9 of these already chosen,
    // typing it is a new language and not a repeat.
    const QStringList all{u("Portuguese"), u("French"),  u("Korean"),  u("Chinese"), u("Arabic"),
                          u("German"),     u("Italian"), u("Russian"), u("Spanish")};
    // mid stops at the end of the list, so a count above 9 still gives 9 names.
    return all.mid(0, count);
}

// Reads the labels as displayed, so the result is in the interface language: Korean appears as
// "Coreano" in Spanish. It is a snapshot and must be taken again after the widget changes.
QStringList offered(const LanguageChips& chips)
{
    QStringList texts;
    for (int i = 0; i < chips.adder()->count(); ++i)
        texts << chips.adder()->itemText(i);
    return texts;
}

// A shown widget with the window's hooks counted, so that each row starts alike.
struct Rig {
    LanguageChips chips;
    int changes = 0;
    int notices = 0;

    // The starting languages and hall are set before the hooks are assigned, so nothing the setup
    // does can reach the counters. The hooks capture this, so a Rig must stay where it was built.
    // It is shown because isVisible is false for children of a hidden widget.
    explicit Rig(const QStringList& before = {}, const QString& hall = {})
    {
        chips.setLanguages(before);
        chips.setHallLanguage(hall);
        chips.changed = [this] { ++changes; };
        chips.notify = [this](const QString&) { ++notices; };
        chips.show();
    }

    void type(const QString& text)
    {
        chips.adder()->lineEdit()->setText(text);
        // The box has the focus and hands its keys to the line inside.
        QTest::keyClick(chips.adder(), Qt::Key_Return);
    }

    // Looks the button up by object name, not by its text, which changes with the language. The
    // result is null if no such button exists.
    QPushButton* button(const char* name) { return chips.findChild<QPushButton*>(u(name)); }
};

} // namespace

// Adding languages by typing or choosing them, the line beside the box, and the chips' rows.
class TestLanguageChips : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { lumora::i18n::setLanguage(u("es")); }

    // An "after" equal to "before" means the typed text was not added; typed() derives the
    // expected count of changes and the text left in the box from that.
    void typed_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("hall");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("note");

        const QStringList none;
        const QString es = u("es");
        const QString en = u("en");
        const QString ten = u("Ya hay diez idiomas: quita uno para añadir otro.");
        QTest::newRow("spanish name") << es << none << QString() << u("Coreano") << QStringList{u("Korean")}
                                      << QString();
        QTest::newRow("lower case and a space")
            << es << none << QString() << u(" coreano ") << QStringList{u("Korean")} << QString();
        QTest::newRow("english name in spanish")
            << es << none << QString() << u("Korean") << QStringList{u("Korean")} << QString();
        QTest::newRow("spanish name in english")
            << en << none << QString() << u("coreano") << QStringList{u("Korean")} << QString();
        QTest::newRow("english name in english")
            << en << none << QString() << u("Russian") << QStringList{u("Russian")} << QString();
        QTest::newRow("ruso") << es << none << QString() << u("Ruso") << QStringList{u("Russian")} << QString();
        QTest::newRow("accent") << es << none << QString() << u("Japonés") << QStringList{u("Japanese")} << QString();
        // Case and accent are both ignored: "JAPONES" finds "Japonés" and is stored as "Japanese".
        QTest::newRow("no accent") << es << none << QString() << u("JAPONES") << QStringList{u("Japanese")}
                                   << QString();
        QTest::newRow("original") << es << none << QString() << u("original") << QStringList{u("Original")}
                                  << QString();
        QTest::newRow("original untranslated")
            << es << none << QString() << u("Original, sin traducir") << QStringList{u("Original")} << QString();
        QTest::newRow("original untranslated in english")
            << en << none << QString() << u("Original (untranslated)") << QStringList{u("Original")} << QString();
        QTest::newRow("a slip") << es << none << QString() << u("Japonez") << none << u("¿Quisiste decir «Japonés»?");
        QTest::newRow("a slip in english")
            << en << none << QString() << u("Japanes") << none << u("Did you mean «Japanese»?");
        // Too far from the full name to be a slip of a letter or two, but it is how "Criollo
        // haitiano" begins, so it is asked about as well.
        QTest::newRow("a beginning") << es << none << QString() << u("Criollo") << none
                                     << u("¿Quisiste decir «Criollo haitiano»?");
        // A name that resembles no listed one is taken as typed, without a question.
        QTest::newRow("unlisted") << es << none << QString() << u("Klingon") << QStringList{u("Klingon")} << QString();
        // The repeat is found through the stored name: "portugues" leads to "Portuguese", which is
        // already there, and the note shows it as "Portugués".
        QTest::newRow("repeat") << es << QStringList{u("Portuguese")} << QString() << u("portugues")
                                << QStringList{u("Portuguese")} << u("Ya se traduce a «Portugués».");
        QTest::newRow("repeat unlisted") << es << QStringList{u("Klingon")} << QString() << u("KLINGON")
                                         << QStringList{u("Klingon")} << u("Ya se traduce a «Klingon».");
        QTest::newRow("repeat in english") << en << QStringList{u("Korean")} << QString() << u("Coreano")
                                           << QStringList{u("Korean")} << u("Already translating into «Korean».");
        QTest::newRow("hall") << es << none << u("English") << u("ingles") << none
                              << u("«Inglés» es el idioma de la sala.");
        QTest::newRow("hall in english") << en << none << u("English") << u("English") << none
                                         << u("«English» is the hall's language.");
        // The two sides of the limit: with 8 chosen the next goes in, with 9 it is refused and the
        // list stays as it was.
        QTest::newRow("ninth") << es << firstLanguages(8) << QString() << u("Japonés")
                               << firstLanguages(8) + QStringList{u("Japanese")} << QString();
        QTest::newRow("tenth") << es << firstLanguages(9) << QString() << u("Japonés") << firstLanguages(9) << ten;
        QTest::newRow("tenth in english") << en << firstLanguages(9) << QString() << u("Klingon") << firstLanguages(9)
                                          << u("There are ten languages already: remove one to add another.");
    }

    // Enter adds what was typed, or says beside the box why not; the status line is never used.
    void typed()
    {
        QFETCH(QString, interface);
        QFETCH(QStringList, before);
        QFETCH(QString, hall);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(QString, note);
        lumora::i18n::setLanguage(interface);
        Rig rig(before, hall);
        rig.type(typed);
        QCOMPARE(rig.chips.languages(), after);
        QCOMPARE(rig.chips.message(), note);
        QCOMPARE(rig.changes, after == before ? 0 : 1);
        QCOMPARE(rig.notices, 0);
        auto* label = rig.chips.findChild<QLabel*>(u("languageNote"));
        QCOMPARE(label->isVisible(), !note.isEmpty());
        const bool asked = note.contains(u("?"));
        QCOMPARE(rig.button("useSuggestion")->isVisible(), asked);
        QCOMPARE(rig.button("keepTyped")->isVisible(), asked);
        // An added name leaves the box; one not added stays to be corrected.
        QCOMPARE(rig.chips.adder()->currentText(), after == before ? typed : QString());
    }

    void suggestion_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("added");

        QTest::newRow("use") << u("es") << u("Japonez") << true << u("Usar «Japonés»") << u("Japanese");
        QTest::newRow("keep") << u("es") << u("Japonez") << false << u("Mantener «Japonez»") << u("Japonez");
        QTest::newRow("use in english") << u("en") << u("Japanes") << true << u("Use «Japanese»") << u("Japanese");
        QTest::newRow("keep in english") << u("en") << u("Japanes") << false << u("Keep «Japanes»") << u("Japanes");
    }

    // The name suggested, or the one typed, with one click.
    void suggestion()
    {
        QFETCH(QString, interface);
        QFETCH(QString, typed);
        QFETCH(bool, use);
        QFETCH(QString, button);
        QFETCH(QString, added);
        lumora::i18n::setLanguage(interface);
        Rig rig;
        rig.type(typed);
        QVERIFY(rig.chips.languages().isEmpty());
        QPushButton* choice = rig.button(use ? "useSuggestion" : "keepTyped");
        QCOMPARE(choice->text(), button);
        QTest::mouseClick(choice, Qt::LeftButton);
        QCOMPARE(rig.chips.languages(), QStringList{added});
        QCOMPARE(rig.changes, 1);
        QCOMPARE(rig.chips.message(), QString());
        QCOMPARE(rig.chips.adder()->currentText(), QString());
    }

    // Typing again puts the question away.
    void editingQuiets()
    {
        Rig rig;
        rig.type(u("Japonez"));
        QVERIFY(!rig.chips.message().isEmpty());
        // The key goes to the line itself, because a real keystroke counts as an edit by the user,
        // whereas setText does not emit textEdited.
        QTest::keyClick(rig.chips.adder()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(rig.chips.message(), QString());
    }

    // The list offers neither the languages chosen nor the hall's, and a language removed comes back.
    void chosenLeaveTheList()
    {
        Rig rig({u("Korean"), u("Original")}, u("English"));
        QStringList list = offered(rig.chips);
        QVERIFY(!list.contains(u("Coreano")));
        QVERIFY(!list.contains(u("Original (sin traducir)")));
        QVERIFY(!list.contains(u("Inglés")));
        // The position is looked up because it depends on which languages have been left out of
        // the list.
        const int russian = list.indexOf(u("Ruso"));
        QVERIFY(russian >= 0);
        rig.chips.adder()->setCurrentIndex(russian);
        // Qt emits activated only when a user picks an item, so after setCurrentIndex the signal
        // is sent by hand to stand for the choice.
        Q_EMIT rig.chips.adder()->activated(russian);
        QCOMPARE(rig.chips.languages(), (QStringList{u("Korean"), u("Original"), u("Russian")}));
        QCOMPARE(rig.changes, 1);
        QVERIFY(!offered(rig.chips).contains(u("Ruso")));
        QCOMPARE(rig.chips.adder()->currentText(), QString());
        rig.chips.remove(u("Korean"));
        QVERIFY(offered(rig.chips).contains(u("Coreano")));
        // Changing the hall works both ways: English is offered again and Spanish leaves the list.
        rig.chips.setHallLanguage(u("Spanish"));
        list = offered(rig.chips);
        QVERIFY(list.contains(u("Inglés")));
        QVERIFY(!list.contains(u("Español")));
    }

    // Nine chips in a narrow window take several rows, all of them in sight.
    void chipsWrap()
    {
        QWidget window;
        auto* grid = new QGridLayout(&window);
        grid->addWidget(new QLabel(u("También traducir a")), 0, 0);
        // Created without a parent; addWidget hands it to the window, which deletes it.
        auto* chips = new LanguageChips;
        chips->setLanguages(firstLanguages(9));
        grid->addWidget(chips, 0, 1);
        const int narrow = 420;
        window.resize(narrow, 100);
        window.show();
        // Positions are only meaningful once the window is on screen and its layout has run.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QPushButton*> shown = chips->findChildren<QPushButton*>(u("languageChip"));
        QCOMPARE(shown.size(), 9);
        std::set<int> rows;
        for (QPushButton* chip : shown) {
            QVERIFY(chip->isVisible());
            // A chip's geometry is in its parent's coordinates, so it can be compared directly
            // with the rectangle of the widget holding it.
            QVERIFY2(chips->rect().contains(chip->geometry()), qPrintable(chip->text()));
            QVERIFY(chip->geometry().intersected(chips->adder()->geometry()).isEmpty());
            // Chips of one row share their y, so the size of the set is the number of rows.
            rows.insert(chip->y());
        }
        QVERIFY(rows.size() >= 2);
        // Wrapping must not be replaced by scrolling, which would leave some chips out of sight.
        for (const QScrollBar* bar : window.findChildren<QScrollBar*>())
            QVERIFY(!bar->isVisible());
        QVERIFY(window.minimumSizeHint().height() > 100); // the rows asked for their room
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestLanguageChips)
#include "TestLanguageChips.moc"
