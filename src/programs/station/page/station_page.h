// The station's live page, served by the program itself: the tiles of the fixtures, the last
// units with their logs, the history charts, the JSON API, the event stream and /metrics.
//
// Read-only pages may be opened from the line's network when Listen says so. The actions (Start,
// pause, resume) are taken only over POST from the station itself: the peer is a loopback
// address, Host is the listen address or a localhost form, Origin is the page's own, and the
// request carries the token of this start of the station, which only the page served to the
// station's own browser holds. Everything else is refused with 403.
#pragma once

#include <cstddef>
#include <string>

#include "history/history_target.h"
#include "programs/station/listen_address.h"
#include "programs/station/station_board.h"

struct StationPageOptions {
    ListenAddress listen;
    std::string stationName;  // shown in the page's title; "" for none
    HistoryTarget history;    // where the history page reads from
    size_t unitsShown = 30;   // the page's table of the last units
    int eventClients = 16;    // simultaneous event streams; more are told to come back later
    int threads = 24;         // the server's threads (an event stream holds one)
};

class StationPageServer;

// One page per program; the station's main starts it after the board has its fixtures and stops
// it before the board goes. false with *error when the address cannot be listened on.
bool StartStationPage(StationBoard& board, const StationPageOptions& options, std::string* error);
void StopStationPage();
// The port listened on (the one chosen when options asked for port 0); 0 when not started.
int StationPagePort();

// What an action's request carries, and the checks it must pass.
struct ActionRequest {
    std::string method;  // "POST"
    std::string peer;    // the peer's address as text
    std::string host;    // the Host header
    std::string origin;  // the Origin header ("" when absent)
    std::string token;   // the X-Station-Token header
};
// "" when the action may be taken, else why not (for the log; the client only sees 403).
std::string RefuseAction(const ActionRequest& request, const ListenAddress& listen, int port, const std::string& token);
bool IsLoopbackAddress(const std::string& address);
// Whether a Host header names this station the way the station's own browser does: localhost,
// 127.0.0.1, [::1] or the listen host, with the port listened on.
bool IsOwnHost(const std::string& host, const ListenAddress& listen, int port);
