// Where the station's live page listens: `Listen` in station.ini, `--listen` on the command line.
// Part of the configuration (checked with the rest at start), so it is known on every system,
// with or without a page.
#pragma once

#include <string>

struct ListenAddress {
    bool enabled = true;  // false for "off"
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (tests)
};

// `Listen = HOST:PORT` ("127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080", "localhost:8080"), or
// "off". false with *error for anything else.
bool ParseListenAddress(const std::string& text, ListenAddress* address, std::string* error);

// The host as it stands in a URL: an IPv6 address in brackets.
std::string ListenUrlHost(const std::string& host);
