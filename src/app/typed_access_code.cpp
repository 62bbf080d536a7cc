#include "app/typed_access_code.h"

#include <string>

#include "app/settings.h"

char typedAccessCode[kAccessCodeMaxLength + 1];

namespace {

// Verifying costs a deliberate PBKDF2 run, so the answer is kept for the typed code and the stored
// hash it was computed for; loading images re-runs the send-button rule without re-verifying.
struct Verified {
    bool valid = false;
    std::string code;
    std::string stored;
    bool match = false;
} verified;

}  // namespace

bool TypedAccessCodeMatches() {
    // Nothing typed is no code at all: no PBKDF2 run for it (at every start-up).
    if (typedAccessCode[0] == 0) return false;
    if (!verified.valid || verified.code != typedAccessCode || verified.stored != settings.serviceAccessCode) {
        verified.code = typedAccessCode;
        verified.stored = settings.serviceAccessCode;
        verified.match = VerifyAccessCode(typedAccessCode, settings.serviceAccessCode);
        verified.valid = true;
    }
    return verified.match;
}
