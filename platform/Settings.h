#pragma once

#include "platform/Names.h"

#include <QLatin1StringView>
#include <QMetaType>
#include <QSettings>
#include <QVariant>
#include <span>

namespace lumora {

// Every setting the program reads, each with its key, type and default in one table (Settings.cpp): a read
// site names the setting, never a default.
enum class Setting {
    // The run
    Speaks,
    Target,
    AlsoTranslate,
    Mode,
    FarField,
    AudioDevice,
    Glossary,
    Instructions,
    // The window and the first start
    Language,
    Display,
    ChecklistHall,
    ChecklistPhones,
    ChecklistDone,
    // The service
    ApiHost,
    ApiCa,
    // Records
    KeepRecords,
    ForgetRecordsDays,
    TranscriptLayout,
    SubtitleCps,
    // The congregation's phones
    ListenersOn,
    ListenersPort,
    ListenersInterface,
    ListenersJoin,
    ListenersCode,
    ListenersWifi,
    ListenersMax,
    ListenersConnections,
    ListenersPerAddress,
    ListenersHeadBytes,
    ListenersIdleSeconds,
    ListenersMessagesPerMinute,
    ListenersReplayKibPerMinute,
    // The cluster
    NatsServers,
    NatsCa,
    NatsUser,
    NatsPrefix,
    NatsStream,
    NatsReplicas,
    NatsPage,
    // The caption style
    CaptionFont,
    CaptionSize,
    CaptionBold,
    CaptionText,
    CaptionOlder,
    CaptionBox,
    CaptionBackground,
    CaptionImage,
    CaptionImageOpacity,
    CaptionShadow,
    CaptionPosition,
    CaptionMargin,
    CaptionSeparator,
    CaptionAlign,
    CaptionClear,
    CaptionSecond,
    CaptionSecondText,
    CaptionSecondAbove,
};

// A setting as the table gives it: where it is kept (a key inside a group as "group/key"), what it holds and
// what it is when the file has none.
struct SettingInfo {
    Setting setting;
    QString key;
    QMetaType::Type type;
    QVariant fallback;
};

// The whole table, in the enum's order.
std::span<const SettingInfo> settingsTable();
const SettingInfo& settingInfo(Setting setting);

// The setting as stored, or its default where the file has none. The value is as the file holds it (a
// number typed by hand may be text): the caller converts and bounds it.
QVariant readSetting(const QSettings& settings, Setting setting);
void writeSetting(QSettings& settings, Setting setting, const QVariant& value);

} // namespace lumora
