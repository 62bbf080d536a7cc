// A line of stations recording on one PostgreSQL server: every column arrives as the station
// wrote it (hostile bytes too), a server that is away or never answers changes no verdict and
// loses no row, a row arrives exactly once however often it is sent, and a password is never
// taken in the address.
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "history/history_fixture.h"
#include "history/history_sending.h"
#include "history/history_server.h"
#include "history_server/history_server_fixture.h"
#include "text/hex_text.h"

namespace {

// Every column of one server row, in the local record's order, bytes as hex where they are bytea.
constexpr const char* kServerRow =
    "SELECT station, to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " to_char(ended_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), program, version, host, \"user\","
    " device, converter, encode(image_path, 'hex'), image_sha256, image_kind, image_length::text, command, status,"
    " class::text, encode(log, 'hex') FROM upgrades WHERE upgrade_id = ";

std::vector<std::string> LocalColumns(const UpgradeRecord& r) {
    return {r.station,
            r.startedAt,
            r.endedAt,
            r.program,
            r.version,
            r.host,
            r.user,
            r.device,
            r.converter,
            HexText(r.imagePath),
            r.imageSha256,
            r.imageKind,
            std::to_string(r.imageLength),
            r.command,
            r.status,
            std::to_string(r.failureClass),
            HexText(r.log)};
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(HistoryServerTest, RowsFromTwoStationsArriveWithEveryColumnIntact) {
    StartServer();
    // One station names the server in its settings, the other on the command line.
    const std::string a = Station("a", "History = " + server_.Uri() + "\nStation = line-3-a\n");
    const std::string b = Station("b", "Station = line-3-b\n");
    std::ofstream(dir_ / "silent.ini") << "[DEVICE]\nSilent = 1\n";
    const StationRun ra = Flash(a, {Sample()});
    EXPECT_EQ(ra.status, 0) << ra.err;
    const std::string silent = "sim:" + (dir_ / "silent.ini").string();
    const StationRun rb = Flash(b, {"--history", server_.Uri(), "--device", silent, Sample()});
    EXPECT_EQ(rb.status, 1) << rb.err;

    for (const auto& [station, name] : {std::pair{a, "line-3-a"}, std::pair{b, "line-3-b"}}) {
        SCOPED_TRACE(name);
        const std::vector<UpgradeRecord> local = LocalRows(station);
        ASSERT_EQ(local.size(), 1u);
        EXPECT_EQ(local[0].station, name);
        EXPECT_EQ(local[0].upgradeId.size(), 36u);
        const auto server = ServerRows(kServerRow + ("'" + local[0].upgradeId + "'"));
        ASSERT_EQ(server.size(), 1u) << "the row is on the server";
        EXPECT_EQ(server[0], LocalColumns(local[0]));
    }
    EXPECT_EQ(ServerRows("SELECT count(*) FROM upgrades")[0][0], "2");

    // Read back from the server: every station, or one.
    const StationRun all = Flash(a, {"--show-history", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto rows = JsonLines(all.out);
    ASSERT_EQ(rows.size(), 2u) << all.out;
    EXPECT_EQ(std::set<std::string>({rows[0]["station"], rows[1]["station"]}),
              std::set<std::string>({"line-3-a", "line-3-b"}));
    EXPECT_NE(all.err.find("0 upgrades of this station wait"), std::string::npos) << all.err;
    const StationRun one = Flash(a, {"--show-history", "--station", "line-3-b", "--json"});
    const auto only = JsonLines(one.out);
    ASSERT_EQ(only.size(), 1u) << one.out << one.err;
    EXPECT_EQ(only[0]["status"], "failed");
    EXPECT_EQ(only[0]["upgrade_id"], LocalRows(b)[0].upgradeId);

    // Tables a newer program moved on, with a column this one does not know: its rows still go.
    ServerRows(
        "ALTER TABLE upgrades ADD COLUMN inspector text NOT NULL DEFAULT 'none';"
        "INSERT INTO zal_history_schema VALUES (3)");
    const StationRun newer = Flash(a, {Sample()});
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_EQ(newer.err.find("newer"), std::string::npos) << newer.err;
    EXPECT_EQ(ServerRows("SELECT count(*) FROM upgrades")[0][0], "3");
    // Tables of a newer program that lack a column this one writes are left alone: the row
    // waits, the verdict is the device's.
    ServerRows("ALTER TABLE upgrades DROP COLUMN fixture");
    const StationRun lacking = Flash(a, {Sample()});
    EXPECT_EQ(lacking.status, 0) << lacking.err;
    EXPECT_NE(lacking.err.find("newer"), std::string::npos) << lacking.err;
    EXPECT_NE(lacking.err.find("fixture"), std::string::npos) << lacking.err;
    EXPECT_EQ(ServerRows("SELECT count(*) FROM upgrades")[0][0], "3");
}

TEST_F(HistoryServerTest, AServerAwayChangesNoVerdictAndEveryRowArrivesExactlyOnce) {
    StartServer();
    struct Case {
        const char* name;  // the station's name too
        std::vector<std::string> thenRun;
        size_t rows;  // local rows in the end
    };
    const Case cases[] = {
        {"sent-with-the-next-upgrade", {Sample()}, 4},
        {"sent-by-sync-history", {"--sync-history"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string station = Station(c.name, "History = " + server_.Uri() + "\nStation = " + c.name + "\n");
        ASSERT_EQ(server_.Stop(), "");
        for (int i = 0; i < 3; ++i) {
            const StationRun r = Flash(station, {Sample()});
            EXPECT_EQ(r.status, 0) << "the verdict, with the server away: " << r.err;
            EXPECT_NE(r.err.find(std::to_string(i + 1) + " upgrade"), std::string::npos) << r.err;
        }
        ASSERT_EQ(server_.Start(), "");
        const StationRun then = Flash(station, c.thenRun);
        EXPECT_EQ(then.status, 0) << then.err;

        const std::vector<UpgradeRecord> local = LocalRows(station);
        ASSERT_EQ(local.size(), c.rows);
        const auto onServer = [&] {
            std::set<std::string> ids;
            const std::string query = std::string("SELECT upgrade_id FROM upgrades WHERE station = '") + c.name + "'";
            for (const auto& row : ServerRows(query)) ids.insert(row[0]);
            return ids;
        };
        std::set<std::string> localIds;
        for (const UpgradeRecord& r : local) localIds.insert(r.upgradeId);
        EXPECT_EQ(onServer(), localIds);
        EXPECT_EQ(ServerRows(std::string("SELECT count(*) FROM upgrades WHERE station = '") + c.name + "'")[0][0],
                  std::to_string(c.rows));

        // The server took the rows but the station never heard so (a connection lost at the
        // commit): sent again, they are still stored once.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(LocalHistory(station).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE upgrades SET sent_at = NULL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const StationRun again = Flash(station, {"--sync-history"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(ServerRows(std::string("SELECT count(*) FROM upgrades WHERE station = '") + c.name + "'")[0][0],
                  std::to_string(c.rows));
    }
}

TEST_F(HistoryServerTest, AServerThatNeverAnswersDoesNotHoldTheVerdictPastTheTimeOut) {
    // Accepts connections (the kernel completes them) and never says a word.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string mute = "postgresql://zal@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/line";

    const std::string station = Station("mute", "");
    const StationRun plain = Flash(station, {"--history", (dir_ / "plain.sqlite").string(), Sample()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const StationRun r = Flash(station, {"--history", mute, Sample()}, {}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;
    // The run without a server, plus the time-out, plus room for a busy machine.
    EXPECT_LT(r.seconds, plain.seconds + kHistoryServerTimeoutSeconds + 10) << r.err;
    EXPECT_EQ(LocalRows(station).size(), 1u) << "kept for later";

    for (const char* command : {"--sync-history", "--show-history"}) {
        SCOPED_TRACE(command);
        const StationRun c = Flash(station, {"--history", mute, command}, {}, 60);
        EXPECT_EQ(c.status, 1) << c.err;
        EXPECT_NE(c.err.find("did not answer"), std::string::npos) << c.err;
        EXPECT_LT(c.seconds, kHistoryServerTimeoutSeconds + 10);
    }
    close(listener);
}

TEST_F(HistoryServerTest, AnAddressWithAPasswordIsRefusedAndNeverRepeated) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* reason = "password";
    };
    const std::string uri = "postgresql://zal:s3cret-Pw@db.line.example/line";
    // clang-format off
    const Case cases[] = {
        {"--history", "", {"--history", uri, Sample()}, {}},
        {"ZAL_HISTORY", "", {Sample()}, {{"ZAL_HISTORY", uri}}},
        {"the History setting", "History = " + uri + "\n", {Sample()}, {}},
        {"libpq's key=value form", "", {"--history", "host=db dbname=line password=s3cret-Pw", Sample()}, {}},
        {"a query parameter", "", {"--history", "postgresql://db/line?password=s3cret-Pw", Sample()}, {}},
        {"--sync-history", "", {"--history", uri, "--sync-history"}, {}},
        {"--show-history", "", {"--history", uri, "--show-history"}, {}},
        // libpq quotes what it could not read: the secret may be there.
        {"an address libpq cannot read", "", {"--history", "postgresql://db/line?s3cret-Pw=1", Sample()}, {},
         "cannot be read"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string station = Station("s", c.settings);
        const StationRun r = Flash(station, c.arguments, c.environment);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "") << "nothing was sent";
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(LocalHistory(station)));
        fs::remove_all(station);
    }
    // What records nothing still runs.
    const StationRun list = Flash(Station("s", ""), {"--list"}, {{"ZAL_HISTORY", uri}});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err.find("s3cret"), std::string::npos) << list.err;
}

TEST_F(HistoryServerTest, HostileImagePathAndLogTextAreStoredAsGiven) {
    StartServer();
    const std::string station = Station("h", "History = " + server_.Uri() + "\n");
    const fs::path image = dir_ / "unit 'a' \"b\" \x01\x1b[31m\xff\xfe;DROP TABLE upgrades;--.zal";
    fs::copy_file(Sample(), image);
    // The device's banner after the transfer: quotes, control characters, bytes that are no UTF-8.
    std::ofstream(dir_ / "banner.ini") << "[DEVICE]\nBanner = it's \"done\"\\x1b[0m\\xff\\xc3(\\x7f\\r\\n\n";
    const StationRun r = Flash(station, {"--device", "sim:" + (dir_ / "banner.ini").string(), image.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<UpgradeRecord> local = LocalRows(station);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].imagePath, image.string());
    EXPECT_NE(local[0].log.find("it's \"done\"\x1b[0m\xff\xc3(\x7f"), std::string::npos) << HexText(local[0].log);
    const auto server = ServerRows(kServerRow + ("'" + local[0].upgradeId + "'"));
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0], LocalColumns(local[0]));

    // Read back through the server, the row shows as the station's own history shows it.
    const StationRun fromServer = Flash(station, {"--show-history", "--json"});
    const StationRun fromFile = Flash(station, {"--history", LocalHistory(station), "--show-history", "--json"});
    auto s = JsonLines(fromServer.out), f = JsonLines(fromFile.out);
    ASSERT_EQ(s.size(), 1u) << fromServer.err;
    ASSERT_EQ(f.size(), 1u) << fromFile.err;
    s[0].erase("id");
    f[0].erase("id");
    EXPECT_EQ(s[0], f[0]);
    EXPECT_TRUE(s[0].contains("log_hex"));
}

}  // namespace

namespace {

// A row with every field set goes to the server and comes back from it field for field, into a
// table laid out as it always has been (line tools query it by name and type).
TEST_F(HistoryServerTest, EveryFieldGoesToTheServerAndBackInTheTableItAlwaysHad) {
    StartServer();
    const std::string local = (dir_ / "history.sqlite").string();
    const UpgradeRecord written = RecordWithEveryFieldSet();
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord(local, written, &error)) << error;
    HistorySync sync;
    ASSERT_TRUE(SendWaitingUpgradeRecords(server_.Uri(), local, &sync, &error)) << error;
    EXPECT_EQ(sync.sent, 1);
    std::vector<UpgradeRecord> rows;
    ASSERT_TRUE(ReadServerUpgradeRecords(server_.Uri(), 10, "", &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    ExpectEveryFieldAsWritten(rows[0], written);

    const std::vector<std::vector<std::string>> expected = {
        {"id", "bigint", "NO", "<null>"},
        {"upgrade_id", "uuid", "NO", "<null>"},
        {"station", "text", "NO", "<null>"},
        {"started_at", "timestamp with time zone", "NO", "<null>"},
        {"ended_at", "timestamp with time zone", "NO", "<null>"},
        {"program", "text", "NO", "<null>"},
        {"version", "text", "NO", "<null>"},
        {"host", "text", "NO", "<null>"},
        {"user", "text", "NO", "<null>"},
        {"device", "text", "NO", "<null>"},
        {"converter", "text", "NO", "<null>"},
        {"image_path", "bytea", "NO", "<null>"},
        {"image_sha256", "text", "NO", "<null>"},
        {"image_kind", "text", "NO", "<null>"},
        {"image_length", "bigint", "NO", "<null>"},
        {"command", "text", "NO", "<null>"},
        {"status", "text", "NO", "<null>"},
        {"class", "integer", "NO", "<null>"},
        {"log", "bytea", "NO", "<null>"},
        {"received_at", "timestamp with time zone", "NO", "now()"},
        {"fixture", "text", "NO", "''::text"},
    };
    EXPECT_EQ(ServerRows("SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns"
                         " WHERE table_name = 'upgrades' ORDER BY ordinal_position"),
              expected);
    EXPECT_EQ(ServerRows("SELECT constraint_type || ' ' || string_agg(column_name, ',')"
                         " FROM information_schema.table_constraints JOIN information_schema.constraint_column_usage"
                         " USING (constraint_name) WHERE table_constraints.table_name = 'upgrades'"
                         " GROUP BY constraint_type ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"PRIMARY KEY id"}, {"UNIQUE upgrade_id"}}));
}

}  // namespace

namespace {

// Makes the station's server tables (a sending with nothing to send) and puts a trigger on the
// server's upgrades that runs `body` (PL/pgSQL) before each row is stored.
void PutTriggerOnTheServer(PostgresServer& server, const std::string& local, const std::string& body) {
    HistorySync sync;
    std::string error;
    ASSERT_TRUE(SendWaitingUpgradeRecords(server.Uri(), local, &sync, &error)) << error;
    server.Query("CREATE OR REPLACE FUNCTION zal_test_trigger() RETURNS trigger AS $$ BEGIN " + body +
                     " RETURN NEW; END $$ LANGUAGE plpgsql",
                 &error);
    ASSERT_EQ(error, "");
    server.Query(
        "CREATE TRIGGER zal_test_trigger BEFORE INSERT ON upgrades FOR EACH ROW EXECUTE FUNCTION "
        "zal_test_trigger()",
        &error);
    ASSERT_EQ(error, "");
}

// Rows waiting in a station's local history, as earlier upgrades left them while the server was away.
void AddWaitingRows(const std::string& local, int count) {
    for (int i = 0; i < count; ++i) {
        UpgradeRecord r = RecordWithEveryFieldSet();
        r.upgradeId = NewUpgradeId();
        std::string error;
        ASSERT_TRUE(AppendUpgradeRecord(local, r, &error)) << error;
    }
}

int64_t Waiting(const std::string& local) {
    int64_t waiting = -1;
    std::string error;
    EXPECT_TRUE(CountUnsentUpgradeRecords(local, &waiting, &error)) << error;
    return waiting;
}

}  // namespace

// A server that answers each row slowly: the rows waiting at the end of an upgrade have one bound
// all together, the verdict and the program's end come within it, the window's sending holds
// back neither its next upgrade nor its close, and every row arrives later exactly once.
TEST_F(HistoryServerTest, ASlowServerHoldsBackNeitherTheEndNorTheNextUpgrade) {
    StartServer();
    struct Case {
        const char* name;  // the station's name too
        bool window;       // the window's sending, in the background; else zal-flash's own
    };
    const Case cases[] = {{"zal-flash-end", false}, {"window-sending", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string station = Station(c.name, "History = " + server_.Uri() + "\nStation = " + c.name + "\n");
        const std::string local = LocalHistory(station);
        fs::create_directories(fs::path(local).parent_path());
        PutTriggerOnTheServer(server_, local, "PERFORM pg_sleep(1.2);");
        AddWaitingRows(local, c.window ? 31 : 30);
        if (c.window) {
            const auto asked = std::chrono::steady_clock::now();
            SendHistoryToServerInBackground("zal-upgrade", server_.Uri(), local);
            // The next upgrade ends and asks again while the first sending is still under way.
            SendHistoryToServerInBackground("zal-upgrade", server_.Uri(), local);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 1.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const auto closing = std::chrono::steady_clock::now();
            StopHistorySending();
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 2.0)
                << "the close waited for the server";
        } else {
            // 31 rows at 1.2 s each would take 37 s.
            const StationRun r = Flash(station, {Sample()}, {}, 60);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_LT(r.seconds, 15) << r.err;
            EXPECT_NE(r.err.find("they go after the next upgrade or with zal-flash --sync-history"), std::string::npos)
                << r.err;
        }
        const int64_t left = Waiting(local);
        EXPECT_GT(left, 0) << "the bound ended the sending";
        EXPECT_LT(left, 31);
        // A row cut short by the bound may be on the server unmarked: sent again, it is stored once.
        std::string error;
        server_.Query("DROP TRIGGER zal_test_trigger ON upgrades", &error);
        ASSERT_EQ(error, "");
        const StationRun sync = Flash(station, {"--sync-history"});
        EXPECT_EQ(sync.status, 0) << sync.err;
        EXPECT_EQ(Waiting(local), 0);
        std::set<std::string> localIds;
        for (const UpgradeRecord& r : LocalRows(station)) localIds.insert(r.upgradeId);
        ASSERT_EQ(localIds.size(), 31u);
        std::set<std::string> serverIds;
        for (const auto& row : ServerRows("SELECT upgrade_id FROM upgrades")) serverIds.insert(row[0]);
        for (const std::string& id : localIds) EXPECT_EQ(serverIds.count(id), 1u) << id;
        EXPECT_EQ(ServerRows("SELECT count(*) = count(DISTINCT upgrade_id) FROM upgrades")[0][0], "t");
        server_.Query("DELETE FROM upgrades", &error);
    }
}

// A server that takes the connection and the schema but refuses the row: the verdict stands, the
// row is never noted as sent, and it arrives with a later sending exactly once.
TEST_F(HistoryServerTest, ARowTheServerRefusesStaysWaitingAndArrivesLaterOnce) {
    StartServer();
    const std::string station = Station("refusing", "History = " + server_.Uri() + "\nStation = refusing\n");
    const std::string local = LocalHistory(station);
    fs::create_directories(fs::path(local).parent_path());
    PutTriggerOnTheServer(server_, local, "RAISE EXCEPTION 'no rows today';");
    const StationRun r = Flash(station, {Sample()});
    EXPECT_EQ(r.status, 0) << "the verdict stands: " << r.err;
    EXPECT_NE(r.err.find("did not take the upgrade"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no rows today"), std::string::npos) << r.err;
    EXPECT_EQ(Waiting(local), 1) << "never noted as sent";
    EXPECT_EQ(ServerRows("SELECT count(*) FROM upgrades")[0][0], "0");

    const StationRun refusedAgain = Flash(station, {"--sync-history"});
    EXPECT_EQ(refusedAgain.status, 1) << refusedAgain.err;
    EXPECT_EQ(Waiting(local), 1);

    std::string error;
    server_.Query("DROP TRIGGER zal_test_trigger ON upgrades", &error);
    ASSERT_EQ(error, "");
    for (int sending = 0; sending < 2; ++sending) {
        const StationRun sync = Flash(station, {"--sync-history"});
        EXPECT_EQ(sync.status, 0) << sync.err;
    }
    EXPECT_EQ(Waiting(local), 0);
    const std::vector<UpgradeRecord> rows = LocalRows(station);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(ServerRows("SELECT count(*) FROM upgrades WHERE upgrade_id = '" + rows[0].upgradeId + "'")[0][0], "1");
}
