// The server's schema moves by migrations: a server made by the previous version's program is
// brought up while stations that only know the old columns go on writing to it, two stations
// moving it at once move it once, and no row is lost or stored twice.
#include <libpq-fe.h>

#include <atomic>
#include <set>
#include <thread>

#include "history/history_fixture.h"
#include "history/history_server.h"
#include "history_server/history_server_fixture.h"

namespace {

// The tables exactly as the program made them at schema version 1.
constexpr const char* kVersion1Tables =
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS upgrades ( \"id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " \"upgrade_id\" uuid NOT NULL UNIQUE, \"station\" text NOT NULL, \"started_at\" timestamptz NOT NULL,"
    " \"ended_at\" timestamptz NOT NULL, \"program\" text NOT NULL, \"version\" text NOT NULL,"
    " \"host\" text NOT NULL, \"user\" text NOT NULL, \"device\" text NOT NULL, \"converter\" text NOT NULL,"
    " \"image_path\" bytea NOT NULL, \"image_sha256\" text NOT NULL, \"image_kind\" text NOT NULL,"
    " \"image_length\" bigint NOT NULL, \"command\" text NOT NULL, \"status\" text NOT NULL,"
    " \"class\" integer NOT NULL, \"log\" bytea NOT NULL, \"received_at\" timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS upgrades_started_at ON upgrades (started_at);"
    "CREATE INDEX IF NOT EXISTS upgrades_converter ON upgrades (converter);"
    "CREATE INDEX IF NOT EXISTS upgrades_image_sha256 ON upgrades (image_sha256);"
    "CREATE TABLE IF NOT EXISTS zal_history_schema (version integer NOT NULL);"
    "INSERT INTO zal_history_schema SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM zal_history_schema);"
    "COMMIT";

// A station of the previous version: it names the columns it knows, and only those.
constexpr const char* kOldInsert =
    "INSERT INTO upgrades (\"upgrade_id\", \"station\", \"started_at\", \"ended_at\", \"program\","
    " \"version\", \"host\", \"user\", \"device\", \"converter\", \"image_path\", \"image_sha256\","
    " \"image_kind\", \"image_length\", \"command\", \"status\", \"class\", \"log\")"
    " VALUES ($1::uuid, 'old-station', now(), now(), 'zal-flash', '2.01', 'old', 'op', 'sim', '', '\\x2f612e7a616c',"
    " 'aa', 'direct', 10, 'reprogram', 'ok', 0, '\\x6f6b') ON CONFLICT (upgrade_id) DO NOTHING";

// Writes rows as the old station does, one statement each, until told to stop; counts the rows
// the server took and keeps the first refusal.
struct OldStation {
    explicit OldStation(const std::string& uri) : connection(PQconnectdb(uri.c_str())) {}
    ~OldStation() { PQfinish(connection); }
    void Run() {
        while (!stop.load() || taken < 3) {
            const std::string id = NewUpgradeId();
            const char* values[] = {id.c_str()};
            PGresult* result = PQexecParams(connection, kOldInsert, 1, nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(result) == PGRES_COMMAND_OK && std::string(PQcmdTuples(result)) == "1") {
                ids.insert(id);
                ++taken;
            } else if (refusal.empty()) {
                refusal = PQresultErrorMessage(result);
            }
            PQclear(result);
            if (!refusal.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    PGconn* connection;
    std::atomic<bool> stop{false};
    int taken = 0;
    std::set<std::string> ids;
    std::string refusal;
};

TEST_F(HistoryServerTest, AVersion1ServerIsMovedUpWhileOldStationsWriteAndNoRowIsLostOrDoubled) {
    StartServer();
    ServerRows(kVersion1Tables);
    OldStation old(server_.Uri());
    ASSERT_EQ(PQstatus(old.connection), CONNECTION_OK) << PQerrorMessage(old.connection);
    std::thread writer([&] { old.Run(); });

    // Two stations of this version, each with rows waiting, move the server at the same time.
    std::vector<std::string> locals;
    std::set<std::string> ours;
    for (int s = 0; s < 2; ++s) {
        locals.push_back((dir_ / ("station-" + std::to_string(s) + ".sqlite")).string());
        for (int i = 0; i < 10; ++i) {
            UpgradeRecord r = RecordWithEveryFieldSet();
            r.upgradeId = NewUpgradeId();
            r.station = "new-" + std::to_string(s);
            r.fixture = "fixture " + std::to_string(i);
            std::string error;
            ASSERT_TRUE(AppendUpgradeRecord(locals.back(), r, &error)) << error;
            ours.insert(r.upgradeId);
        }
    }
    HistorySync sync[2];
    std::string errors[2];
    bool sent[2] = {};
    std::thread stations[2];
    for (int s = 0; s < 2; ++s)
        stations[s] = std::thread(
            [&, s] { sent[s] = SendWaitingUpgradeRecords(server_.Uri(), locals[s], &sync[s], &errors[s]); });
    for (std::thread& t : stations) t.join();
    old.stop = true;
    writer.join();
    for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(sent[s]) << errors[s];
        EXPECT_EQ(sync[s].sent, 10);
        EXPECT_EQ(sync[s].waiting, 0);
    }
    EXPECT_EQ(old.refusal, "") << "the old station kept writing";

    // Sending again sends nothing: every row is on the server, once.
    for (int s = 0; s < 2; ++s) {
        std::string error;
        ASSERT_TRUE(SendWaitingUpgradeRecords(server_.Uri(), locals[s], &sync[s], &error)) << error;
        EXPECT_EQ(sync[s].sent, 0);
    }
    EXPECT_EQ(ServerRows("SELECT version FROM zal_history_schema ORDER BY version"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}}))
        << "each version reached once";
    const auto rows = ServerRows("SELECT upgrade_id::text, fixture, station FROM upgrades");
    ASSERT_EQ(rows.size(), ours.size() + old.ids.size());
    std::set<std::string> onServer;
    for (const auto& row : rows) {
        onServer.insert(row[0]);
        if (old.ids.count(row[0])) {
            EXPECT_EQ(row[1], "") << "an old station's row has no fixture";
        } else {
            EXPECT_TRUE(ours.count(row[0])) << row[0];
            EXPECT_EQ(row[1].rfind("fixture ", 0), 0u) << row[1];
        }
    }
    EXPECT_EQ(onServer.size(), rows.size()) << "no row twice";
    EXPECT_GE(old.taken, 3);
}

// A server a newer program moved past this one's version, adding what it needs: this program's
// rows go and come back all the same.
TEST_F(HistoryServerTest, ANewerSchemaStillTakesThisProgramsRows) {
    StartServer();
    const std::string local = (dir_ / "history.sqlite").string();
    std::string error;
    HistorySync sync;
    ASSERT_TRUE(SendWaitingUpgradeRecords(server_.Uri(), local, &sync, &error)) << error;  // makes the tables
    ServerRows(
        "BEGIN; ALTER TABLE upgrades ADD COLUMN operator_badge text;"
        " ALTER TABLE upgrades ADD COLUMN retries integer NOT NULL DEFAULT 0;"
        " INSERT INTO zal_history_schema VALUES (3), (4); COMMIT");
    const UpgradeRecord written = RecordWithEveryFieldSet();
    ASSERT_TRUE(AppendUpgradeRecord(local, written, &error)) << error;
    ASSERT_TRUE(SendWaitingUpgradeRecords(server_.Uri(), local, &sync, &error)) << error;
    EXPECT_EQ(sync.sent, 1);
    std::vector<UpgradeRecord> rows;
    ASSERT_TRUE(ReadServerUpgradeRecords(server_.Uri(), 10, "", &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    ExpectEveryFieldAsWritten(rows[0], written);
    EXPECT_EQ(ServerRows("SELECT max(version) FROM zal_history_schema")[0][0], "4") << "left where it was";
}

}  // namespace
