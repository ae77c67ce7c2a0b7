#pragma once

namespace lumora {

// What stands between the operator and a working run, by kind: the window explains each in plain words.
enum class Trouble {
    None,           // the session is up
    Unreachable,    // no internet, the service's address not found or refusing, the connection lost
    NotAnswering,   // connected, but no answer in time
    KeyRefused,     // the API key or its permissions
    Quota,          // the account has no balance
    Certificate,    // the service's identity could not be checked
    SessionRefused, // the service refused the transcription session
};

} // namespace lumora
