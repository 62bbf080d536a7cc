// Where the administrator's settings file lives, read in preference to the one beside the program.
#pragma once

// /etc/zal-upgrade/settings.ini on Linux (an installed package keeps it there as a conffile).
// Windows has no such place that an ordinary user could not make first (any user may create C:\etc
// or a folder in %ProgramData%, and with it a service access code of their own): there it is null,
// and the file beside the program is the only one.
const char* SystemSettingsPath();
