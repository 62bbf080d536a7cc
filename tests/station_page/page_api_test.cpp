// What the page, its JSON and its event stream say about the board.
#include "programs/station/page/page_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The share shown is bytes of total; a negative `left` stands for a time that is not known.
FixtureSnapshot Sending(uint32_t bytes, uint32_t total, double rate, double left) {
    FixtureSnapshot f;
    f.number = 2;
    f.activity = FixtureActivity::Sending;
    f.bytes = bytes;
    f.total = total;
    f.rate = rate;
    f.secondsLeft = left;
    return f;
}

}  // namespace

TEST(PageApi, SaysEachStateInWords) {
    struct Case {
        FixtureSnapshot fixture;
        const char* words;
    };
    // Only the activity is set, so these words must not depend on progress figures.
    auto state = [](FixtureActivity a) {
        FixtureSnapshot f;
        f.activity = a;
        return f;
    };
    // Rates step by 1000, not 1024: 10400 gives 10.4 kB/s and 960 stays in B/s. Times are cut into
    // minutes from 125 s, giving 2 min 5 s. The 4000000000 row is near the top of uint32_t, where
    // bytes * 100 would wrap in 32 bits, so the share needs wider arithmetic.
    const Case cases[] = {
        {state(FixtureActivity::WaitingForUnit), "waiting for a unit"},
        {state(FixtureActivity::WaitingForStart), "waiting for Start"},
        {state(FixtureActivity::Connecting), "connecting"},
        {state(FixtureActivity::Pause), "pause after a segment command"},
        {state(FixtureActivity::Draining), "reading the device's closing messages"},
        {Sending(4300, 10000, 10400, 8.2), "sending 43 % at 10.4 kB/s, about 8 s left"},
        {Sending(500, 1000, 960, 125), "sending 50 % at 960 B/s, about 2 min 5 s left"},
        {Sending(1, 0, 0, -1), "sending"},  // a zero-length image: no share, no division
        {Sending(4000000000u, 4000000000u, 2.5e6, 0), "sending 100 % at 2.5 MB/s, about 0 s left"},
    };
    for (const Case& c : cases) EXPECT_EQ(FixtureStateText(c.fixture), c.words);
}

TEST(PageApi, EscapesEveryCharacterThatCouldOpenMarkup) {
    // Both kinds of quote are escaped, so the result also fits inside an attribute. An ampersand
    // must not be escaped after the others, or &lt; would turn into &amp;lt;.
    EXPECT_EQ(HtmlEscape("<script>alert('x')</script> & \"y\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;y&quot;");
    // The explicit length 3 carries the NUL into the string; without it the text would end at "a".
    // The NUL is dropped, not replaced.
    EXPECT_EQ(HtmlEscape(std::string("a\0b", 3)), "ab");
}

TEST(PageApi, JsonCarriesWhatTheLineReadsEvenFromHostileOrBrokenText) {
    FixtureSnapshot f = Sending(10, 100, 50, 2);
    f.name = "<img src=x onerror=alert(1)>";
    // nlohmann's dump throws on invalid UTF-8 by default, so the writer has to ask for another
    // error handling.
    f.device = "sim:\xff\xfe";  // not UTF-8: replaced, never a failure
    f.okToday = 3;
    f.failedToday = 1;
    f.firstPassYield = 0.75;
    f.hasVerdict = true;
    f.last.upgradeId = "id-1";
    f.last.status = "failed";
    f.last.className = "refused";
    auto fixtures = nlohmann::json::parse(FixturesJson({f}));
    ASSERT_EQ(fixtures.size(), 1u);
    // The name comes through unescaped: JSON is not markup, and whoever puts it into a page has to
    // escape it there.
    EXPECT_EQ(fixtures[0]["name"], f.name);
    // A short fixed key, unlike the sentence that FixtureStateText makes of the same activity.
    EXPECT_EQ(fixtures[0]["state"], "sending");
    EXPECT_EQ(fixtures[0]["ok_today"], 3);
    EXPECT_EQ(fixtures[0]["failed_today"], 1);
    EXPECT_DOUBLE_EQ(fixtures[0]["first_pass_yield"].get<double>(), 0.75);
    EXPECT_EQ(fixtures[0]["last"]["class_name"], "refused");
    EXPECT_NE(fixtures[0]["device"].get<std::string>().find("sim:"), std::string::npos);

    UnitSummary older, newer;
    older.upgradeId = "a";
    older.status = "ok";
    older.fixture = 1;
    older.seconds = 12.345;
    newer.upgradeId = "b";
    newer.status = "no-device";
    newer.className = "not-delivered";
    // Neither unit has a start time, so the order expected is that of the list passed in.
    auto units = nlohmann::json::parse(UnitsJson({newer, older}));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0]["upgrade_id"], "b");
    EXPECT_EQ(units[0]["status"], "no-device");
    EXPECT_EQ(units[1]["fixture"], 1);
    // Seconds are rounded to one decimal, 12.345 to 12.3.
    EXPECT_DOUBLE_EQ(units[1]["seconds"].get<double>(), 12.3);
    // This unit never had its fixture or seconds set; the keys must be there all the same, with
    // their defaults.
    for (const char* key : {"fixture", "status", "class_name", "seconds", "upgrade_id"})
        EXPECT_TRUE(units[0].contains(key)) << key;

    // The fixture still has its broken device text, so the event has to cope with it as the plain
    // list does.
    auto event = nlohmann::json::parse(StationEventJson("inst", 7, {f}, {newer}));
    EXPECT_EQ(event["instance"], "inst");
    EXPECT_EQ(event["fixtures"].size(), 1u);
    EXPECT_EQ(event["units"].size(), 1u);
}
