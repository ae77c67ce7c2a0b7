#include "platform/Settings.h"

#include <QStringList>
#include <vector>

namespace lumora {

namespace {

QString inCaptionGroup(QLatin1StringView key)
{
    return QString(keys::captionGroup) + QLatin1Char('/') + QString(key);
}

std::vector<SettingInfo> makeTable()
{
    using enum Setting;
    const QVariant none{QString()};
    const QVariant noList{QStringList()};
    std::vector<SettingInfo> table{
        {Speaks, keys::speaks, QMetaType::QString, QStringLiteral("es")},
        {Target, keys::target, QMetaType::QString, QStringLiteral("English")},
        {AlsoTranslate, keys::alsoTranslate, QMetaType::QStringList, noList},
        {Mode, keys::mode, QMetaType::Int, 1}, // quality
        {FarField, keys::farField, QMetaType::Bool, false},
        {AudioDevice, keys::audioDevice, QMetaType::QString, none}, // empty: the system's default input
        {Glossary, keys::glossary, QMetaType::QString, none},
        {Instructions, keys::instructions, QMetaType::QString, none},
        {Language, keys::language, QMetaType::QString, none}, // empty: from the system's language
        {Display, keys::display, QMetaType::QString, none},   // empty: a screen other than the window's
        {ChecklistHall, keys::checklistHall, QMetaType::Bool, false},
        {ChecklistPhones, keys::checklistPhones, QMetaType::Bool, false},
        {ChecklistDone, keys::checklistDone, QMetaType::Bool, false},
        {ApiHost, keys::apiHost, QMetaType::QString, QStringLiteral("api.openai.com")},
        {ApiCa, keys::apiCa, QMetaType::QString, none},
        {KeepRecords, keys::keepRecords, QMetaType::Bool, true},
        {ForgetRecordsDays, keys::forgetRecordsDays, QMetaType::Int, 0}, // 0: never
        {TranscriptLayout, keys::transcriptLayout, QMetaType::Int, 0},
        {SubtitleCps, keys::subtitleCps, QMetaType::Double, 17.0},
        {ListenersOn, keys::listenersOn, QMetaType::Bool, false},
        {ListenersPort, keys::listenersPort, QMetaType::Int, 8080},
        {ListenersInterface, keys::listenersInterface, QMetaType::QString, none}, // empty: every network
        {ListenersJoin, keys::listenersJoin, QMetaType::QString, none},
        {ListenersCode, keys::listenersCode, QMetaType::QString, none},
        {ListenersWifi, keys::listenersWifi, QMetaType::QString, none},
        {ListenersMax, keys::listenersMax, QMetaType::Int, 2000},
        {ListenersConnections, keys::listenersConnections, QMetaType::Int, 3000},
        {ListenersPerAddress, keys::listenersPerAddress, QMetaType::Int, 20},
        {ListenersHeadBytes, keys::listenersHeadBytes, QMetaType::Int, 8192},
        {ListenersIdleSeconds, keys::listenersIdleSeconds, QMetaType::Int, 15},
        {ListenersMessagesPerMinute, keys::listenersMessagesPerMinute, QMetaType::Int, 30},
        {ListenersReplayKibPerMinute, keys::listenersReplayKibPerMinute, QMetaType::Int, 512},
        {NatsServers, keys::natsServers, QMetaType::QStringList, noList},
        {NatsCa, keys::natsCa, QMetaType::QString, none},
        {NatsUser, keys::natsUser, QMetaType::QString, none},
        {NatsPrefix, keys::natsPrefix, QMetaType::QString, QStringLiteral("lumora")},
        {NatsStream, keys::natsStream, QMetaType::QString, QStringLiteral("LUMORA")},
        {NatsReplicas, keys::natsReplicas, QMetaType::Int, 3},
        {NatsPage, keys::natsPage, QMetaType::QString, none},
        {CaptionFont, inCaptionGroup(keys::caption::font), QMetaType::QString, QStringLiteral("Arial")},
        {CaptionSize, inCaptionGroup(keys::caption::size), QMetaType::Int, 64},
        {CaptionBold, inCaptionGroup(keys::caption::bold), QMetaType::Bool, true},
        // Colours as #AARRGGBB.
        {CaptionText, inCaptionGroup(keys::caption::text), QMetaType::QString, QStringLiteral("#ffffffff")},
        {CaptionOlder, inCaptionGroup(keys::caption::older), QMetaType::QString, QStringLiteral("#aac8d2dc")},
        {CaptionBox, inCaptionGroup(keys::caption::box), QMetaType::QString, QStringLiteral("#00000000")},
        {CaptionBackground, inCaptionGroup(keys::caption::background), QMetaType::QString, QStringLiteral("#ff000000")},
        {CaptionImage, inCaptionGroup(keys::caption::image), QMetaType::QString, none},
        {CaptionImageOpacity, inCaptionGroup(keys::caption::imageOpacity), QMetaType::Int, 100},
        {CaptionShadow, inCaptionGroup(keys::caption::shadow), QMetaType::Bool, true},
        {CaptionPosition, inCaptionGroup(keys::caption::position), QMetaType::Int, 0}, // top
        {CaptionMargin, inCaptionGroup(keys::caption::margin), QMetaType::Int, 6},
        {CaptionSeparator, inCaptionGroup(keys::caption::separator), QMetaType::Int, 1}, // a line break
        {CaptionAlign, inCaptionGroup(keys::caption::align), QMetaType::Int, 0},         // left
        {CaptionClear, inCaptionGroup(keys::caption::clear), QMetaType::Int, 40},
        {CaptionSecond, inCaptionGroup(keys::caption::second), QMetaType::QString, none},
        {CaptionSecondText, inCaptionGroup(keys::caption::secondText), QMetaType::QString, QStringLiteral("#ffffd666")},
        {CaptionSecondAbove, inCaptionGroup(keys::caption::secondAbove), QMetaType::Bool, false},
    };
    for (size_t i = 0; i < table.size(); ++i)
        Q_ASSERT(table[i].setting == Setting(i));
    return table;
}

} // namespace

std::span<const SettingInfo> settingsTable()
{
    static const std::vector<SettingInfo> table = makeTable();
    return table;
}

const SettingInfo& settingInfo(Setting setting)
{
    return settingsTable()[size_t(setting)];
}

QVariant readSetting(const QSettings& settings, Setting setting)
{
    const SettingInfo& info = settingInfo(setting);
    return settings.value(info.key, info.fallback);
}

void writeSetting(QSettings& settings, Setting setting, const QVariant& value)
{
    settings.setValue(settingInfo(setting).key, value);
}

} // namespace lumora
