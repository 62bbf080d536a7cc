/*
 * Decides whether a request may act on the station, from its method, peer address, Host, Origin
 * and token. RefuseAction runs the tests in order and returns the first reason to refuse, or an
 * empty string when the action may go ahead. The loopback and host tests are also called on their
 * own for reads.
 */
#include "programs/station/page/station_page.h"

#include <cctype>

#include "platform/os/crypto.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string UrlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    std::string a = Lower(address);
    if (a.rfind("::ffff:", 0) == 0) a = a.substr(7);
    return a == "::1" || a.rfind("127.", 0) == 0;
}

bool IsOwnHost(const std::string& host, const ListenAddress& listen, int port) {
    std::string h = Lower(host);
    std::string p = std::to_string(port);
    for (const std::string& name :
         {std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]"), Lower(UrlHost(listen.host))}) {
        // With port 8080, localhost:8080 matches and plain localhost does not; only 80, the
        // default of http, may be left out.
        if (h == name + ":" + p) return true;
        if (port == 80 && h == name) return true;
    }
    return false;
}

std::string RefuseAction(const ActionRequest& request, const ListenAddress& listen, int port,
                         const std::string& token) {
    if (request.method != "POST") return "an action is taken only by POST";
    if (!IsLoopbackAddress(request.peer))
        return "an action is taken only from the station itself (" + request.peer + ")";
    if (!IsOwnHost(request.host, listen, port)) return "the request names another host (" + request.host + ")";
    if (Lower(request.origin) != "http://" + Lower(request.host))
        return "the request comes from another page (Origin " + (request.origin.empty() ? "absent" : request.origin) +
               ")";
    // SameSecretBytes gets one length for both buffers, so the sizes must agree first. An empty
    // page token refuses everyone.
    if (token.empty() || request.token.size() != token.size() ||
        !SameSecretBytes(reinterpret_cast<const uint8_t*>(request.token.data()),
                         reinterpret_cast<const uint8_t*>(token.data()), token.size()))
        return "the request does not carry the page's token";
    return "";
}
