/*
 * Turns the text of a listen setting into a host and a port, or into the disabled state for "off"
 * in upper or lower case. ParseListenAddress collects its result in a local copy and writes it to
 * the caller's address once the whole text has passed, so a refused text changes *error and
 * nothing else.
 */
#include "programs/station/listen_address.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParsePort(const std::string& text, int* port) {
    // Five digits at most keep std::stoi within int: "99999" still converts and then fails the
    // 65535 check, while "0" passes.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *port = std::stoi(text);
    return *port <= 65535;
}

}  // namespace

std::string ListenUrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool ParseListenAddress(const std::string& text, ListenAddress* address, std::string* error) {
    ListenAddress parsed;
    if (Lower(text) == "off") {
        parsed.enabled = false;
        *address = parsed;
        return true;
    }
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *error = "Listen \"" + text + "\": an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        // The first and the last colon must be the same one, so a bare "::1" is refused instead of
        // being split.
        if (colon == std::string::npos || text.find(':') != colon) {
            *error = "Listen \"" + text + "\": expected HOST:PORT (such as 127.0.0.1:8080) or off";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" \t/") != std::string::npos || !ParsePort(port, &parsed.port)) {
        *error = "Listen \"" + text + "\": expected HOST:PORT (such as 127.0.0.1:8080) or off";
        return false;
    }
    parsed.host = host;
    *address = parsed;
    return true;
}
