#include "listeners/ListenerGate.h"

#include "listeners/Messages.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace lumora {

namespace {

// Descriptors kept for the rest of the program (files, the service, the display) and for answering a
// refused connection, whatever the phones do.
constexpr int reservedDescriptors = 256;
static_assert(ListenerLimits::turnedAwayAtOnce < reservedDescriptors / 2);
// Newcomers let in past the budget while the addresses holding most shed theirs: a few sweeps' worth.
constexpr int shedsAtOnce = 32;

ListenerLimits withinDescriptors(ListenerLimits limits)
{
    limits.connections = std::clamp(limits.connections, 1, qMax(1, platform::descriptorLimit() - reservedDescriptors));
    return limits;
}

} // namespace

QJsonArray languagesJson(const QList<ListenerLanguage>& languages)
{
    QJsonArray list;
    for (const ListenerLanguage& language : languages)
        list.append(QJsonObject{{QStringLiteral("id"), language.id},
                                {QStringLiteral("code"), language.code},
                                {QStringLiteral("es"), language.spanish},
                                {QStringLiteral("en"), language.english}});
    return list;
}

ListenerGate::ListenerGate(const ListenerLimits& limits)
    : allowed(withinDescriptors(limits)), runNumber(QDateTime::currentMSecsSinceEpoch())
{
    runMessage = runFrameLocked();
}

ListenerLimits ListenerGate::limits() const
{
    const std::lock_guard locked(lock);
    return allowed;
}

void ListenerGate::setLimits(const ListenerLimits& limits)
{
    const ListenerLimits within = withinDescriptors(limits);
    const std::lock_guard locked(lock);
    allowed = within;
}

bool ListenerGate::connect(quint32 from)
{
    const std::lock_guard locked(lock);
    const int there = byAddress.value(from).count;
    if (there >= allowed.perAddress)
        return false;
    if (connections >= allowed.connections) {
        // Full: a few addresses holding many for long must not keep everyone else out. The one holding most
        // gives its longest-held one up, so long as it holds more than this newcomer would.
        quint32 most = 0;
        int held = 0;
        for (auto [address, holds] : byAddress.asKeyValueRange()) {
            const int asked = sheds.value(address);
            if (holds.aged > asked && holds.count - asked > held) {
                most = address;
                held = holds.count - asked;
            }
        }
        if (shedsWanted >= shedsAtOnce || held <= there + 1)
            return false;
        ++sheds[most];
        ++shedsWanted;
    }
    ++byAddress[from].count;
    ++connections;
    return true;
}

void ListenerGate::disconnect(quint32 from, bool aged)
{
    const std::lock_guard locked(lock);
    --connections;
    if (const auto found = byAddress.find(from); found != byAddress.end()) {
        found->aged -= aged ? 1 : 0;
        if (--found->count <= 0) {
            byAddress.erase(found);
            // An address gone entirely owes no shed: the room it held is back.
            shedsWanted -= sheds.take(from);
        }
    }
}

void ListenerGate::aged(quint32 from)
{
    const std::lock_guard locked(lock);
    if (const auto found = byAddress.find(from); found != byAddress.end())
        ++found->aged;
}

QList<quint32> ListenerGate::shedding() const
{
    const std::lock_guard locked(lock);
    return shedsWanted == 0 ? QList<quint32>() : sheds.keys();
}

bool ListenerGate::claimShed(quint32 from)
{
    const std::lock_guard locked(lock);
    const auto wanted = sheds.find(from);
    if (wanted == sheds.end())
        return false;
    if (connections <= allowed.connections) { // others went meanwhile
        sheds.clear();
        shedsWanted = 0;
        return false;
    }
    if (--*wanted <= 0)
        sheds.erase(wanted);
    --shedsWanted;
    return true;
}

bool ListenerGate::turnAway()
{
    const std::lock_guard locked(lock);
    if (turnedAway >= ListenerLimits::turnedAwayAtOnce)
        return false;
    ++turnedAway;
    return true;
}

void ListenerGate::turnedAwayGone()
{
    const std::lock_guard locked(lock);
    --turnedAway;
}

bool ListenerGate::enterListener()
{
    const std::lock_guard locked(lock);
    if (inside >= allowed.listeners)
        return false;
    ++inside;
    return true;
}

void ListenerGate::leaveListener(const QString& language)
{
    const std::lock_guard locked(lock);
    --inside;
    if (!language.isEmpty() && --byLanguage[language] <= 0)
        byLanguage.remove(language);
}

void ListenerGate::follow(const QString& before, const QString& now)
{
    const std::lock_guard locked(lock);
    if (!before.isEmpty() && --byLanguage[before] <= 0)
        byLanguage.remove(before);
    if (!now.isEmpty())
        ++byLanguage[now];
}

QMap<QString, int> ListenerGate::listeners() const
{
    // A copy of its own: a shared one would be changed in place by the shards once the caller let go of it,
    // with no lock between the two.
    QMap<QString, int> copy;
    const std::lock_guard locked(lock);
    for (auto [language, count] : byLanguage.asKeyValueRange())
        copy.insert(language, count);
    return copy;
}

int ListenerGate::notFollowing() const
{
    const std::lock_guard locked(lock);
    int following = 0;
    for (const int count : byLanguage)
        following += count;
    return inside - following;
}

void ListenerGate::setAccessCode(const QString& code)
{
    const std::lock_guard locked(lock);
    accessCode = code.trimmed();
    wrongCodes.clear();
}

bool ListenerGate::codeRequired() const
{
    const std::lock_guard locked(lock);
    return !accessCode.isEmpty();
}

bool ListenerGate::admits(quint32 from, const QString& code)
{
    const std::lock_guard locked(lock);
    if (accessCode.isEmpty())
        return true;
    // Guessing a short number takes many tries: an address that keeps getting it wrong waits a minute.
    WrongCodes& wrong = wrongCodes[from];
    const qint64 now = Clock::monotonicMs();
    if (now - wrong.windowStartMs > 60'000)
        wrong = {now, 0};
    if (wrong.count >= allowed.wrongCodesPerMinute)
        return false;
    if (code.trimmed() == accessCode)
        return true;
    ++wrong.count;
    return false;
}

void ListenerGate::setOffered(const QList<ListenerLanguage>& offered)
{
    const std::lock_guard locked(lock);
    languages = offered;
}

QList<ListenerLanguage> ListenerGate::offered() const
{
    const std::lock_guard locked(lock);
    return languages;
}

QByteArray ListenerGate::offeredJson() const
{
    return QJsonDocument(languagesJson(offered())).toJson(QJsonDocument::Compact);
}

bool ListenerGate::offers(const QString& id) const
{
    const std::lock_guard locked(lock);
    return std::any_of(languages.begin(), languages.end(), [&](const ListenerLanguage& l) { return l.id == id; });
}

double ListenerGate::run() const
{
    const std::lock_guard locked(lock);
    return double(runNumber);
}

QByteArray ListenerGate::runFrameLocked() const
{
    return wire::runFrame(double(runNumber));
}

QByteArray ListenerGate::runFrame() const
{
    const std::lock_guard locked(lock);
    return runMessage;
}

void ListenerGate::nextRun()
{
    const std::lock_guard locked(lock);
    ++runNumber;
    runMessage = runFrameLocked();
}

QByteArray ListenerGate::styleFrame() const
{
    const std::lock_guard locked(lock);
    return style;
}

void ListenerGate::setStyleFrame(const QByteArray& frame)
{
    const std::lock_guard locked(lock);
    style = frame;
}

QByteArray ListenerGate::stateFrame() const
{
    const std::lock_guard locked(lock);
    return state;
}

void ListenerGate::setStateFrame(const QByteArray& frame)
{
    const std::lock_guard locked(lock);
    state = frame;
}

void ListenerGate::setTranscripts(QHash<QString, Transcript> texts)
{
    const std::lock_guard locked(lock);
    transcripts = std::move(texts);
}

ListenerGate::Transcript ListenerGate::transcript(const QString& language) const
{
    const std::lock_guard locked(lock);
    return transcripts.value(language);
}

} // namespace lumora
