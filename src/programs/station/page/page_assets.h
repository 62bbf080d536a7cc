// The live page's HTML, style and script, all in the program: no CDN, no external script or font,
// so the page works on a line with no way out to the internet.
#pragma once

#include <string>

#include "programs/station/station_board.h"

// The tiles page. `token` is "" for a browser that may not act (the buttons stay hidden);
// `instance` names this start of the station, so a page notices a restart and takes the new token.
std::string LivePageHtml(const std::string& title, const std::string& token, const std::string& instance);
// A unit's whole log; unit or log null: the unit is not kept (any more).
std::string UnitLogHtml(const std::string& title, const std::string& upgradeId, const UnitSummary* unit,
                        const std::string* log);
const std::string& PageScript();
const std::string& PageStyle();
