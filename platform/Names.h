#pragma once

#include <QLatin1StringView>

// The program's names in one place: who it is to the system (its settings, folders and credentials) and
// every settings key, each written once. A key is used as it is: settings.value(keys::speaks).
namespace lumora::names {

// QSettings, the data folder and the technical log's folder go by these (kept from the first release:
// the operators' settings and records are stored under them).
inline constexpr QLatin1StringView organisation{"VeloraArvel"};
inline constexpr QLatin1StringView application{"NorvaSuite"};
// The menu entry's name without ".desktop" (the package installs it: packaging/CMakeLists.txt), so that a
// desktop on Wayland finds the window's entry and icon.
inline constexpr QLatin1StringView desktopEntry{"io.github.veloraarvel.lumora"};

// Credentials in the system store are "<prefix><name>".
inline constexpr QLatin1StringView credentialPrefix{"NorvaSuite/"};
inline constexpr QLatin1StringView clusterPasswordCredential{"NorvaSuite/nats"};
// The church's Wi-Fi password for the phones, when the invitation is to show it.
inline constexpr QLatin1StringView wifiPasswordCredential{"NorvaSuite/wifi"};
// The name of the API key in the secrets file, and after the prefix in the store.
inline constexpr QLatin1StringView apiKeyName{"openai"};

} // namespace lumora::names

namespace lumora::keys {

// The run: the spoken language, the hall's and the further languages, how sentences are cut, the
// microphone, the glossary and the translator's instructions.
inline constexpr QLatin1StringView speaks{"speaks"};
inline constexpr QLatin1StringView target{"target"};
inline constexpr QLatin1StringView alsoTranslate{"also_translate"};
inline constexpr QLatin1StringView mode{"mode"};
inline constexpr QLatin1StringView farField{"far_field"};
inline constexpr QLatin1StringView audioDevice{"audio_device"};
// Exported subtitles are read at most this many characters a second (17 unless set).
inline constexpr QLatin1StringView subtitleCps{"subtitle_cps"};
// The first start's checklist: the hall screen turned on once, the phones answered, all of it done.
inline constexpr QLatin1StringView checklistHall{"checklist_hall"};
inline constexpr QLatin1StringView checklistPhones{"checklist_phones"};
inline constexpr QLatin1StringView checklistDone{"checklist_done"};
inline constexpr QLatin1StringView glossary{"glossary"};
inline constexpr QLatin1StringView instructions{"instructions"};
// The interface language ("es", "en").
inline constexpr QLatin1StringView language{"language"};
// The service: its host ("host:port") and an extra CA in PEM.
inline constexpr QLatin1StringView apiHost{"api_host"};
inline constexpr QLatin1StringView apiCa{"api_ca"};
// The hall screens' monitor.
inline constexpr QLatin1StringView display{"display"};
// Session records: kept or not, forgotten after so many days, the transcripts' layout.
inline constexpr QLatin1StringView keepRecords{"keep_records"};
inline constexpr QLatin1StringView forgetRecordsDays{"forget_records_days"};
inline constexpr QLatin1StringView transcriptLayout{"transcript_layout"};

// The congregation's phones.
inline constexpr QLatin1StringView listenersOn{"listeners_on"};
inline constexpr QLatin1StringView listenersPort{"listeners_port"};
inline constexpr QLatin1StringView listenersInterface{"listeners_interface"};
inline constexpr QLatin1StringView listenersJoin{"listeners_join"};
inline constexpr QLatin1StringView listenersCode{"listeners_code"};
inline constexpr QLatin1StringView listenersWifi{"listeners_wifi"}; // the network's name on the invitation
inline constexpr QLatin1StringView listenersMax{"listeners_max"};
inline constexpr QLatin1StringView listenersConnections{"listeners_connections"};
inline constexpr QLatin1StringView listenersPerAddress{"listeners_per_address"};
inline constexpr QLatin1StringView listenersHeadBytes{"listeners_head_bytes"};
inline constexpr QLatin1StringView listenersIdleSeconds{"listeners_idle_seconds"};
inline constexpr QLatin1StringView listenersMessagesPerMinute{"listeners_messages_per_minute"};
inline constexpr QLatin1StringView listenersReplayKibPerMinute{"listeners_replay_kib_per_minute"};

// The NATS cluster (its password only in the credential store).
inline constexpr QLatin1StringView natsServers{"nats_servers"};
inline constexpr QLatin1StringView natsCa{"nats_ca"};
inline constexpr QLatin1StringView natsUser{"nats_user"};
inline constexpr QLatin1StringView natsPrefix{"nats_prefix"};
inline constexpr QLatin1StringView natsStream{"nats_stream"};
inline constexpr QLatin1StringView natsReplicas{"nats_replicas"};
inline constexpr QLatin1StringView natsPage{"nats_page"};

// The caption style, in its own group.
inline constexpr QLatin1StringView captionGroup{"caption"};
namespace caption {
inline constexpr QLatin1StringView font{"font"};
inline constexpr QLatin1StringView size{"size"};
inline constexpr QLatin1StringView bold{"bold"};
inline constexpr QLatin1StringView text{"text"};
inline constexpr QLatin1StringView older{"older"};
inline constexpr QLatin1StringView box{"box"};
inline constexpr QLatin1StringView background{"background"};
inline constexpr QLatin1StringView image{"image"};
inline constexpr QLatin1StringView imageOpacity{"image_opacity"};
inline constexpr QLatin1StringView shadow{"shadow"};
inline constexpr QLatin1StringView position{"position"};
inline constexpr QLatin1StringView margin{"margin"};
inline constexpr QLatin1StringView separator{"separator"};
inline constexpr QLatin1StringView align{"align"};
inline constexpr QLatin1StringView clear{"clear"};
inline constexpr QLatin1StringView second{"second"};
inline constexpr QLatin1StringView secondText{"second_text"};
inline constexpr QLatin1StringView secondAbove{"second_above"};
} // namespace caption

} // namespace lumora::keys
