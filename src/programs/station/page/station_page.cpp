/*
 * Serves the station's live page over HTTP, with unit logs, history, JSON, metrics, an event
 * stream and the fixture actions. StartStationPage keeps one server in g_page; its Start makes the
 * token, binds the port and only then starts the listener and tally threads. Reads pass through
 * ReadOnly, which sets headers and checks the host, while actions pass RefuseAction before they
 * reach the board. Handlers run in parallel on the pool's threads and share the board, the tally,
 * the stream count and the cached history page. Stop raises stopping_, which ends the streams and
 * the tally loop, and then joins both threads.
 */
#include "programs/station/page/station_page.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "history/history_server.h"
#include "history/upgrade_history.h"
#include "platform/os/crypto.h"
#include "programs/station/page/history_charts.h"
#include "programs/station/page/page_api.h"
#include "programs/station/page/page_assets.h"
#include "programs/station/page/page_metrics.h"

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes digits only, so a sign or a space is refused. Five digits give at most 99999, which keeps
// stoi from overflowing and throwing. On false, count is left as it was.
bool ParseCount(const std::string& text, int* count) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *count = std::stoi(text);
    return true;
}

// Writes two digits per byte, high half first (0xAF gives "af"), so 32 bytes become 64 characters.
// If the system gives no random bytes, text stays untouched and the caller must not go on.
bool RandomHex(size_t bytes, std::string* text) {
    std::vector<uint8_t> random(bytes);
    if (!SecureRandomBytes(random.data(), random.size())) return false;
    static const char digits[] = "0123456789abcdef";
    text->clear();
    for (uint8_t b : random) {
        *text += digits[b >> 4];
        *text += digits[b & 15];
    }
    // Only the raw bytes are wiped; the hex text lives on with the caller.
    WipeSecret(random.data(), random.size());
    return true;
}

// Checks length and alphabet only, not where the dashes stand; whether such a unit exists is for
// the board's lookup to tell.
bool IsUpgradeId(const std::string& id) {
    if (id.size() != 36) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

}  // namespace

// Owns the HTTP server and its two threads. It holds the board by reference, so the board must
// outlive it, and keeps its own copy of the options. The destructor calls Stop before any member
// goes, because the threads use the members and a std::thread destroyed while joinable ends the
// program.
class StationPageServer {
public:
    StationPageServer(StationBoard& board, const StationPageOptions& options) : board_(board), options_(options) {}
    ~StationPageServer() { Stop(); }

    bool Start(std::string* error) {
        // The token and the instance are set before any thread exists and not changed afterwards,
        // so handlers read them without a lock.
        if (!RandomHex(32, &token_) || !RandomHex(8, &instance_)) {
            *error = "the live page: the system gave no random numbers for the page's token";
            return false;
        }
        // An open event stream holds a pool thread for as long as it lasts. With eventClients at
        // 20 the pool has at least 24 threads, which leaves 4 for ordinary requests however many
        // streams are open.
        int threads = std::max(options_.threads, options_.eventClients + 4);
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
        // A browser that stops reading is dropped after this long, never waited on.
        server_.set_write_timeout(2, 0);
        server_.set_read_timeout(5, 0);
        server_.set_keep_alive_timeout(2);
        server_.set_payload_max_length(16 * 1024);
        server_.set_socket_options(ListenSocketOptions);
        Routes();
        // Port 0 asks the system for any free port, and the number it gives is kept in port_. The
        // host checks use port_, not the option, since browsers send the real port in Host.
        if (options_.listen.port == 0) {
            port_ = server_.bind_to_any_port(options_.listen.host);
            if (port_ <= 0) port_ = 0;
        } else if (server_.bind_to_port(options_.listen.host, options_.listen.port)) {
            port_ = options_.listen.port;
        }
        if (port_ == 0) {
            *error = "the live page cannot listen on " + ListenUrlHost(options_.listen.host) + ":" +
                     std::to_string(options_.listen.port) + " (in use, or not an address of this machine)";
            return false;
        }
        // The socket is bound by now, so a port in use was reported to the caller above and not
        // lost in this thread. The threads start last: a failed Start leaves none to join.
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        tally_ = std::thread([this] { KeepTally(); });
        return true;
    }

    void Stop() {
        // The exchange lets the first call alone do the work; a later one, such as the
        // destructor's, returns at once. The flag is raised before the joins because the tally
        // loop and the streams end by reading it.
        if (stopping_.exchange(true)) return;
        server_.stop();
        if (listener_.joinable()) listener_.join();
        if (tally_.joinable()) tally_.join();
    }

    int Port() const { return port_; }

private:
    // A second station started on the same address must be told the port is in use, never share
    // it: cpp-httplib's own choice (SO_REUSEPORT on Linux; on Windows SO_REUSEADDR, which lets
    // another program bind the port over ours) would have both listen. A restart still finds its
    // port free while the last run's connections linger (SO_REUSEADDR's meaning on POSIX systems).
    static void ListenSocketOptions(socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    }

    // Brings the tally up to date for as long as the server runs, even when nobody asks for
    // /metrics. The limit on the wait brings the loop back to stopping_ when the board is quiet. A
    // round without a change adds nothing, as Take skips the ids it has counted.
    void KeepTally() {
        uint64_t seen = 0;
        while (!stopping_) {
            seen = board_.WaitForChange(seen, 250);
            tally_units_.Take(board_.Units(StationBoard::kUnitsKept));
        }
    }

    static void Harden(httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        // Scripts and styles load only from the station's own address, so inline script or style
        // in a page would not run: it belongs in /page.js or /page.css. Forms cannot submit
        // either, so actions have to be sent by the script.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    }

    // A station listening on loopback only is meant for its own browser: a page that reaches it
    // under another name (DNS rebinding) reads nothing.
    bool HostAccepted(const httplib::Request& req) const {
        // With any other listen address a read is answered under whatever name the request uses;
        // the token and the actions still depend on IsOwnHost.
        if (IsLoopbackAddress(options_.listen.host) || Lower(options_.listen.host) == "localhost")
            return IsOwnHost(req.get_header_value("Host"), options_.listen, port_);
        return true;
    }

    // Both tests are needed: a client elsewhere can write any Host it likes, and a browser on the
    // station may be showing a page that reached it under a foreign name.
    bool OwnBrowser(const httplib::Request& req) const {
        return IsLoopbackAddress(req.remote_addr) && IsOwnHost(req.get_header_value("Host"), options_.listen, port_);
    }

    // The reason is left unnamed and unused, so the client gets the same answer whichever test
    // failed.
    void Refuse(httplib::Response& res, const std::string&) {
        res.status = 403;
        res.set_content("forbidden\n", "text/plain; charset=utf-8");
    }

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Wraps a read handler. The headers are set before the host test so that the 403 carries them
    // too, and the handler does not run for a refused host.
    Handler ReadOnly(Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            Harden(res);
            if (!HostAccepted(req)) return Refuse(res, "foreign host");
            res.set_header("Cache-Control", "no-store");
            handler(req, res);
        };
    }

    std::string Title() const { return options_.stationName.empty() ? "Station" : "Station " + options_.stationName; }

    void Routes() {
        server_.Get("/", ReadOnly([this](const httplib::Request& req, httplib::Response& res) {
                        // The token goes only to the station's own browser, under the station's own name.
                        res.set_content(LivePageHtml(Title(), OwnBrowser(req) ? token_ : "", instance_),
                                        "text/html; charset=utf-8");
                    }));
        server_.Get("/page.js", ReadOnly([](const httplib::Request&, httplib::Response& res) {
                        res.set_content(PageScript(), "text/javascript; charset=utf-8");
                    }));
        server_.Get("/page.css", ReadOnly([](const httplib::Request&, httplib::Response& res) {
                        res.set_content(PageStyle(), "text/css; charset=utf-8");
                    }));
        server_.Get("/favicon.ico",
                    ReadOnly([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));
        // In the raw string the last parenthesis and quote close the literal, so the pattern is
        // /units/ followed by one path part without a slash.
        server_.Get(R"(/units/([^/]+))", ReadOnly([this](const httplib::Request& req, httplib::Response& res) {
                        std::string id = req.matches[1], log;
                        if (!IsUpgradeId(id) || !board_.UnitLogText(id, &log)) {
                            res.status = 404;
                            res.set_content(UnitLogHtml(Title(), id, nullptr, nullptr), "text/html; charset=utf-8");
                            return;
                        }
                        // The log and the summary come from separate calls, so the unit can leave
                        // the board between them; the page then gets the log with a null unit.
                        UnitSummary unit;
                        bool found = false;
                        for (const UnitSummary& u : board_.Units(StationBoard::kUnitsKept))
                            if (u.upgradeId == id) {
                                unit = u;
                                found = true;
                                break;
                            }
                        res.set_content(UnitLogHtml(Title(), id, found ? &unit : nullptr, &log),
                                        "text/html; charset=utf-8");
                    }));
        server_.Get(R"(/api/units/([^/]+)/log)", ReadOnly([this](const httplib::Request& req, httplib::Response& res) {
                        std::string id = req.matches[1], log;
                        if (!IsUpgradeId(id) || !board_.UnitLogText(id, &log)) {
                            res.status = 404;
                            res.set_content("no such unit is kept\n", "text/plain; charset=utf-8");
                            return;
                        }
                        res.set_content(log, "text/plain; charset=utf-8");
                    }));
        server_.Get("/history", ReadOnly([this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(HistoryHtml(), "text/html; charset=utf-8");
                    }));
        server_.Get("/api/fixtures", ReadOnly([this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(FixturesJson(board_.Fixtures()), "application/json");
                    }));
        server_.Get("/api/units", ReadOnly([this](const httplib::Request& req, httplib::Response& res) {
                        size_t count = StationBoard::kUnitsKept;
                        // Without count all kept units are sent. A larger number is cut to
                        // kUnitsKept, and text that is no count, such as "abc" or "123456", asks
                        // for 0 units.
                        if (req.has_param("count")) {
                            int asked = 0;
                            if (!ParseCount(req.get_param_value("count"), &asked)) asked = 0;
                            count = std::min(count, static_cast<size_t>(asked));
                        }
                        res.set_content(UnitsJson(board_.Units(count)), "application/json");
                    }));
        server_.Get("/metrics", ReadOnly([this](const httplib::Request&, httplib::Response& res) {
                        // Taken here as well, so that units which ended since the tally thread's
                        // last round are in the figures read next.
                        tally_units_.Take(board_.Units(StationBoard::kUnitsKept));
                        res.set_content(MetricsText(board_.Fixtures(), tally_units_.Read()),
                                        "text/plain; version=0.0.4; charset=utf-8");
                    }));
        server_.Get("/api/events", ReadOnly([this](const httplib::Request&, httplib::Response& res) { Events(res); }));

        // One to three digits keep the fixture number at 999 or less, so the stoi in Action cannot
        // throw; the second group admits just the three words Action tells apart.
        const char* action = R"(/api/fixtures/(\d{1,3})/(start|pause|resume))";
        server_.Post(action, [this](const httplib::Request& req, httplib::Response& res) { Action(req, res); });
        // Registered for the other methods on the same path, so that they get the same 403 as a
        // refused POST.
        Handler wrongMethod = [this](const httplib::Request&, httplib::Response& res) {
            Harden(res);
            Refuse(res, "not POST");
        };
        server_.Get(action, wrongMethod);
        server_.Put(action, wrongMethod);
        server_.Delete(action, wrongMethod);
        server_.Patch(action, wrongMethod);
        server_.Options(action, wrongMethod);
    }

    // Does not pass through ReadOnly, so it sets the headers itself and leaves the host test to
    // RefuseAction. A refused request gets 403 before the fixtures are looked up, an unknown
    // number 404, and a request the board turns down 409. For example, POST /api/fixtures/3/pause
    // ends in RequestPause(3).
    void Action(const httplib::Request& req, httplib::Response& res) {
        Harden(res);
        res.set_header("Cache-Control", "no-store");
        ActionRequest request{req.method, req.remote_addr, req.get_header_value("Host"), req.get_header_value("Origin"),
                              req.get_header_value("X-Station-Token")};
        if (!RefuseAction(request, options_.listen, port_, token_).empty()) return Refuse(res, "");
        int fixture = std::stoi(req.matches[1].str());
        bool known = false;
        for (const FixtureSnapshot& f : board_.Fixtures()) known = known || f.number == fixture;
        if (!known) {
            res.status = 404;
            res.set_content("{\"ok\":false,\"error\":\"no such fixture\"}", "application/json");
            return;
        }
        std::string what = req.matches[2];
        bool taken = what == "start"   ? board_.RequestStart(fixture)
                     : what == "pause" ? board_.RequestPause(fixture)
                                       : board_.RequestResume(fixture);
        res.status = taken ? 200 : 409;
        res.set_content(taken ? "{\"ok\":true}" : "{\"ok\":false,\"error\":\"the fixture does not take that now\"}",
                        "application/json");
    }

    // Each stream is served from snapshots of the board: the fixtures never wait for it, and a
    // browser that does not read is dropped by the write time-out.
    void Events(httplib::Response& res) {
        // The place is taken first and checked after, so two browsers arriving together cannot
        // both get the last one. With eventClients at 2 the third caller reads 2, is refused and
        // gives its place back.
        if (event_clients_.fetch_add(1) >= options_.eventClients) {
            event_clients_.fetch_sub(1);
            res.status = 503;
            res.set_header("Retry-After", "5");
            res.set_content("too many live pages are open\n", "text/plain; charset=utf-8");
            return;
        }
        // The state of one stream between calls of the provider. The provider's lambda shares
        // ownership of it, so the destructor frees the place however the stream ends: by a stop, a
        // failed write or a closed browser.
        struct Stream {
            std::atomic<int>* clients;
            uint64_t seen = 0;
            bool started = false;
            std::chrono::steady_clock::time_point lastSent{};
            ~Stream() { clients->fetch_sub(1); }
        };
        auto stream = std::make_shared<Stream>();
        stream->clients = &event_clients_;
        // Asks a reverse proxy that honours this header to pass events on at once instead of
        // collecting them.
        res.set_header("X-Accel-Buffering", "no");
        // The library calls this again and again while it returns true; false ends the stream.
        // Each call sends one event or one idle line.
        res.set_chunked_content_provider("text/event-stream", [this, stream](size_t, httplib::DataSink& sink) {
            if (stopping_) return false;
            std::string message;
            if (!stream->started) {
                stream->started = true;
                // Tells the browser to reconnect 1000 ms after a lost connection. The first call
                // does not wait, so a new page gets its picture at once.
                message = "retry: 1000\n\n";
            } else {
                // At most ten pictures a second, however fast the progress moves.
                auto since = std::chrono::steady_clock::now() - stream->lastSent;
                // If the last picture went out 30 ms ago, this sleeps the remaining 70 ms; changes
                // made meanwhile are sent together in the next picture.
                if (since < std::chrono::milliseconds(100))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100) - since);
                uint64_t now = board_.WaitForChange(stream->seen, 1000);
                if (stopping_) return false;
                // A line starting with a colon is a comment that the browser's event reader skips.
                // Writing it on a quiet board is how a closed connection gets noticed; 8 is its
                // length in bytes.
                if (now == stream->seen) return sink.write(": idle\n\n", 8);
            }
            // Read before the fixtures and units: a change that falls in between is then sent a
            // second time, whereas reading the number last could mark it as seen without sending
            // it.
            stream->seen = board_.Sequence();
            message += "data: " +
                       StationEventJson(instance_, stream->seen, board_.Fixtures(), board_.Units(options_.unitsShown)) +
                       "\n\n";
            stream->lastSent = std::chrono::steady_clock::now();
            return sink.write(message.data(), message.size());
        });
    }

    std::string HistoryHtml() {
        // Held during the read too, so browsers that arrive together wait for one read and share
        // its page.
        std::lock_guard<std::mutex> lock(history_mutex_);
        auto now = std::chrono::steady_clock::now();
        // Many browsers on the line reload the page: the history is read at most every few seconds.
        if (!history_page_.empty() && now - history_read_ < std::chrono::seconds(5)) return history_page_;
        std::vector<UpgradeRecord> records;
        std::string error, source;
        const HistoryTarget& target = options_.history;
        bool ok = true;
        // A history server takes precedence over the local path. With neither, ok stays true and
        // the page shows no records and no error.
        if (!target.server.empty()) {
            source = "the line's history server " + HistoryServerName(target.server);
            ok = ReadServerUpgradeRecords(target.server, kHistoryRows, "", &records, &error);
        } else if (!target.localPath.empty()) {
            source = "the station's history";
            ok = ReadLastUpgradeRecords(target.localPath, kHistoryRows, &records, &error);
        } else {
            source = "no history (the station records nothing)";
        }
        // A page that reports an error is kept as well, so a failing source is not asked again on
        // every reload.
        history_page_ = HistoryPageHtml(Title(), source, records, ok ? "" : error, std::time(nullptr));
        // The time is from before the read: if that took 2 seconds, the page is served for about 3
        // more.
        history_read_ = now;
        return history_page_;
    }

    static constexpr int kHistoryRows = 5000;

    StationBoard& board_;
    StationPageOptions options_;
    httplib::Server server_;
    std::string token_, instance_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> event_clients_{0};
    std::thread listener_, tally_;
    UnitTally tally_units_;
    std::mutex history_mutex_;
    std::string history_page_;
    std::chrono::steady_clock::time_point history_read_;
};

namespace {
// Guards g_page, which is null while no page runs.
std::mutex g_page_mutex;
std::unique_ptr<StationPageServer> g_page;
}  // namespace

// A page switched off in the options counts as success, with nothing started and StationPagePort
// at 0. If Start fails, the new server is destroyed and g_page stays null, so the call can be made
// again.
bool StartStationPage(StationBoard& board, const StationPageOptions& options, std::string* error) {
    std::lock_guard<std::mutex> lock(g_page_mutex);
    if (g_page) {
        *error = "the live page runs already";
        return false;
    }
    if (!options.listen.enabled) return true;
    auto page = std::make_unique<StationPageServer>(board, options);
    if (!page->Start(error)) return false;
    g_page = std::move(page);
    return true;
}

// The server is moved out under the lock but stopped outside it, so StationPagePort does not have
// to wait for the joins. Without a running page this does nothing.
void StopStationPage() {
    std::unique_ptr<StationPageServer> page;
    {
        std::lock_guard<std::mutex> lock(g_page_mutex);
        page = std::move(g_page);
    }
    if (page) page->Stop();
}

// Gives the port really bound, which matters when the options asked for port 0; 0 means no page is
// running.
int StationPagePort() {
    std::lock_guard<std::mutex> lock(g_page_mutex);
    return g_page ? g_page->Port() : 0;
}
