#pragma once

#include "engine/RunOptions.h"
#include "engine/ServiceEndpoint.h"
#include "engine/Status.h"

#include <QString>

namespace lumora {

// What the engine reports, in the interface language: each kind and its details in whole sentences of the
// table. The engine itself words nothing the operator reads.

// The status line for a report. A further language's report starts with that language's name as the operator
// knows it; the hall's language's reports read as the whole run's.
QString statusText(const StatusReport& report, const QString& hallLanguage);

// A kind of network trouble in plain words, to follow a colon.
QString troubleText(NetworkTrouble trouble);

// Why a run could not start, as the window's actions fail: with a text of the table, worded when it is shown.
const char* startErrorText(StartError::Kind why);

} // namespace lumora
