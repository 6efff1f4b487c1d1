/*
 * Checks the version text built from key=value build data, and the local clock that finds a time
 * zone from the device. The clock tests put a FakeZone in place of the platform's zone source: it
 * supplies the zone id and the system property, while offsets still come from the real source.
 * Zone and offset are kept between calls to LocalClock::Now(), so the fixture resets the clock and
 * the engine time before and after each test. The last test asks the real source directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/log/BuildInfo.h"
#include "app/log/LocalClock.h"
#include "engine/core/Time.h"
#include "engine/os/TimeZone.h"

using namespace qm;

TEST(BuildInfo, ParseAndCompose) {
    // The rows fix the parsing rules: spaces and carriage returns around keys and values are
    // trimmed, lines with an empty key or no "=" are skipped, the last of two equal keys wins
    // (code 1, then 2, gives 2), and "Commit" is not "commit". Without a code the text says
    // "editor".
    struct Case {
        const char* text;
        BuildInfo::Fields fields;
        std::string tail; // what follows Short()
    } cases[] = {
        {"code = 42\r\ncommit=abc\r\n=x\r\nnoequals\r\n", {"42", "abc", ""}, ", build 42 (abc)"},
        {"", {"", "", ""}, ", editor"},
        {"code=1\ncode=2\ndate=2026-01-02\nCommit=no\n", {"2", "", "2026-01-02"}, ", build 2, 2026-01-02"},
        {"commit=  f00  \ndate=d", {"", "f00", "d"}, ", editor (f00), d"},
    };
    for (const auto& c : cases) {
        auto f = BuildInfo::Parse(c.text);
        EXPECT_EQ(f.code, c.fields.code) << c.text;
        EXPECT_EQ(f.commit, c.fields.commit) << c.text;
        EXPECT_EQ(f.date, c.fields.date) << c.text;
        EXPECT_EQ(BuildInfo::Compose(f), BuildInfo::Short() + c.tail);
    }
    EXPECT_EQ(BuildInfo::Short(), "Version " + BuildInfo::Version() + " beta");
}

// Surrounding white space goes first, then everything up to the last "zoneinfo/", which is why the
// doubled folder still gives Asia/Tokyo.
TEST(LocalClock, CleanZone) {
    struct Case {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"", ""},
        {"   \t", ""},
        {" Europe/Berlin\n", "Europe/Berlin"},
        {"/system/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"../zoneinfo/UTC", "UTC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalClock::CleanZone(c.raw), c.clean) << c.raw;
}

namespace {

struct FakeZone : engine::TimeZoneSource {
    explicit FakeZone(engine::TimeZoneSource& real) : desktop(real) {}
    engine::TimeZoneSource& desktop;
    std::string id, property;
    bool fail = false;
    int idReads = 0;
    std::string DefaultId() override {
        // Counted before the throw, so failed reads count too.
        ++idReads;
        if (fail) throw std::logic_error("no time zone classes");
        return id;
    }
    std::string SystemProperty(std::string_view name) override {
        return name == "persist.sys.timezone" ? property : "";
    }
    std::int64_t OffsetMillis(const std::string& zone, std::int64_t utcMillis) override {
        return desktop.OffsetMillis(zone, utcMillis);
    }
};

struct ZoneFixture : ::testing::Test {
    void SetUp() override {
        engine::TimeZoneSource::SetPlatform(&fake);
        LocalClock::Reset();
        engine::Time::Reset();
    }
    void TearDown() override {
        // Must come before the fixture is destroyed, or the platform would keep a pointer to a
        // dead fake.
        engine::TimeZoneSource::SetPlatform(nullptr);
        LocalClock::Reset();
        engine::Time::Reset();
    }
    // The two clocks are read a moment apart; rounding to whole seconds removes that gap and
    // leaves the zone's offset.
    std::chrono::seconds Offset() {
        auto diff = LocalClock::Now() - std::chrono::system_clock::now();
        return std::chrono::round<std::chrono::seconds>(diff);
    }
    // Built before SetUp installs the fake, so Platform() is still the real source here. Taken
    // later, it would be the fake itself and OffsetMillis would call itself without end.
    FakeZone fake{engine::TimeZoneSource::Platform()};
};

} // namespace

TEST_F(ZoneFixture, UniversalDefaultFallsBackToTheSystemProperty) {
    fake.id = "UTC";
    fake.property = "/system/usr/share/zoneinfo/Europe/Berlin\n";
    auto offset = Offset();
    EXPECT_EQ(LocalClock::Zone(), "Europe/Berlin");
    // The offset is for today's date, so winter (1 h) and summer (2 h) must both pass.
    EXPECT_TRUE(offset == std::chrono::hours(1) || offset == std::chrono::hours(2)) << offset.count();
}

TEST_F(ZoneFixture, BothUniversalGivesUtc) {
    for (const char* id : {"", "GMT", "Etc/UTC", "Etc/GMT"}) {
        // Without this the zone found in the previous round would be kept and the new id never
        // read.
        LocalClock::Reset();
        fake.id = id;
        fake.property = " ";
        EXPECT_EQ(Offset().count(), 0);
        EXPECT_EQ(LocalClock::Zone(), "UTC");
    }
}

TEST_F(ZoneFixture, FailureUsesTheRuntimeOffsetAndNamesTheType) {
    fake.fail = true;
    LocalClock::Now();
    EXPECT_EQ(LocalClock::Zone(), "local (std::logic_error)");
}

TEST_F(ZoneFixture, ZoneIsFoundOnceAndTheOffsetEveryTenMinutes) {
    fake.id = "America/New_York";
    LocalClock::Now();
    LocalClock::Now();
    EXPECT_EQ(fake.idReads, 1);
    EXPECT_EQ(LocalClock::Zone(), "America/New_York");
    EXPECT_LE(Offset(), std::chrono::hours(-4));
    // 601 s is just past the ten minutes (600 s) for which an offset is kept, so the next Now()
    // renews the offset but must not look up the zone again.
    engine::Time::BeginFrame(601);
    fake.id = "Asia/Tokyo"; // not read again this run
    LocalClock::Now();
    EXPECT_EQ(fake.idReads, 1);
    EXPECT_EQ(LocalClock::Zone(), "America/New_York");
}

TEST(DesktopTimeZone, UnknownZoneIsRefusedRatherThanTakenAsUtc) {
    auto& desktop = engine::TimeZoneSource::Platform();
    EXPECT_THROW(desktop.OffsetMillis("Mars/Olympus", 0), std::runtime_error);
    EXPECT_THROW(desktop.OffsetMillis("../../etc/passwd", 0), std::runtime_error);
    // 2025-07-01 in Berlin is summer time.
    EXPECT_EQ(desktop.OffsetMillis("Europe/Berlin", 1751328000000LL), 2 * 3600 * 1000);
    // 2025-01-01 00:00 UTC, winter time: one hour, 3,600,000 ms.
    EXPECT_EQ(desktop.OffsetMillis("Europe/Berlin", 1735689600000LL), 1 * 3600 * 1000);
}
