// The live page in a build without cpp-httplib's implementation (Windows).
#include "programs/station/page/station_page.h"

bool StationPageAvailable() { return false; }

bool StartStationPage(StationBoard&, const StationPageOptions& options, std::string* error) {
    if (!options.listen.enabled) return true;
    *error = "this build has no live page (no cpp-httplib for Windows): set Listen = off";
    return false;
}

void StopStationPage() {}

int StationPagePort() { return 0; }
