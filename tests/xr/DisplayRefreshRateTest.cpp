/*
 * Drives the refresh rate chooser against a scripted control and checks three outputs together:
 * the rates requested, the status text and the structured log line. A wish enters through Request
 * or Update, is matched to the nearest available rate and is sent once the control is initialized;
 * until then it stays pending. Each test sets up the control's state before the call that reads
 * it, and the control is declared before the chooser that holds its address, so it outlives it.
 */
#include <gtest/gtest.h>

#include "engine/core/Json.h"
#include "tests/support/TestSupport.h"
#include "xr/DisplayRefreshRate.h"

namespace {

using qm::DisplayRefreshRate;

// Starts uninitialized, so a test has to raise the flag to begin a session. Requests are recorded
// even when they fail, but the current rate follows only on result 0, which lets the chosen and
// the reported rate differ.
struct FakeControl : engine::xr::RefreshRateControl {
    bool initialized = false;
    std::vector<float> rates{72, 90, 120};
    int result = 0;
    std::vector<float> requests;
    float current = 72;
    bool Initialized() const override { return initialized; }
    std::vector<float> AvailableRates() const override { return rates; }
    int Request(float hz) override {
        requests.push_back(hz);
        if (result == 0) current = hz;
        return result;
    }
    float Current() const override { return current; }
};

// The messages of the "refresh_rate" lines the console saw.
std::vector<std::string> RefreshLines(const qmtest::ConsoleCapture& console) {
    std::vector<std::string> out;
    for (const auto& line : console.info) {
        // The JSON starts at the first brace; lines without one are plain text and are skipped.
        auto brace = line.find('{');
        if (brace == std::string::npos) continue;
        engine::Json j;
        std::string error;
        // The parse result is tested first, so the fields are read only from a line that parsed.
        if (engine::JsonIo::Parse(line.substr(brace), j, error) && j["eventName"] == "refresh_rate")
            out.push_back(j["message"]);
    }
    return out;
}

TEST(DisplayRefreshRate, ChoosesTheClosestRateFirstListedWinningTies) {
    struct Case {
        int requested;
        float chosen;
        const char* line;
    };
    // 0 stands for the default of 90. 105 lies 15 from both 90 and 120, and 90 wins as it is
    // listed first; 110 is 20 from 90 but 10 from 120. 60 is below the whole list and gets its
    // lowest rate.
    const Case cases[] = {
        {0, 90, "available=72/90/120 requested=90 chosen=90 result=0 reported=90"},
        {100, 90, "available=72/90/120 requested=100 chosen=90 result=0 reported=90"},
        {105, 90, "available=72/90/120 requested=105 chosen=90 result=0 reported=90"},
        {110, 120, "available=72/90/120 requested=110 chosen=120 result=0 reported=120"},
        {60, 72, "available=72/90/120 requested=60 chosen=72 result=0 reported=72"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        qmtest::ConsoleCapture console;
        FakeControl control;
        control.initialized = true;
        DisplayRefreshRate rate(&control);
        rate.Update(c.requested);
        ASSERT_EQ(control.requests, std::vector<float>{c.chosen});
        EXPECT_EQ(rate.Status(), "Display " + std::to_string(int(c.chosen)) + " Hz (available 72/90/120)");
        EXPECT_EQ(RefreshLines(console), std::vector<std::string>{c.line});
        // One request per session start; later ones come from the user.
        rate.Update(c.requested);
        EXPECT_EQ(control.requests.size(), 1u);
    }
}

TEST(DisplayRefreshRate, ChoiceMadeBeforeTheSessionIsAppliedWhenItBegins) {
    qmtest::ConsoleCapture console;
    FakeControl control;
    DisplayRefreshRate rate(&control);
    EXPECT_EQ(rate.Status(), "Refresh rate: waiting for the session");
    rate.Request(120);
    // Update without a session must keep the earlier wish and send nothing.
    rate.Update(120);
    EXPECT_TRUE(control.requests.empty());
    EXPECT_TRUE(rate.Pending());
    EXPECT_EQ(rate.Status(), "Refresh rate: waiting for the session");
    control.initialized = true;
    rate.Update(120);
    // Request and Update both named 120, yet the control is asked once.
    EXPECT_EQ(control.requests, std::vector<float>{120});
    EXPECT_EQ(rate.Status(), "Display 120 Hz (available 72/90/120)");
    // A session that ends does not make the request pending again.
    control.initialized = false;
    rate.Update(120);
    EXPECT_FALSE(rate.Pending());
}

TEST(DisplayRefreshRate, FailuresShowInTheStatus) {
    qmtest::ConsoleCapture console;
    {
        DisplayRefreshRate none(nullptr);
        none.Update(0);
        EXPECT_EQ(none.Status(), "Refresh rate control unavailable");
        // With no control there is nothing to wait for, so the wish does not stay pending.
        EXPECT_FALSE(none.Pending());
    }
    {
        FakeControl control;
        control.initialized = true;
        control.rates.clear();
        DisplayRefreshRate rate(&control);
        rate.Update(0);
        EXPECT_EQ(rate.Status(), "No refresh rates reported");
        EXPECT_TRUE(control.requests.empty());
    }
    {
        FakeControl control;
        control.initialized = true;
        control.result = -1;
        DisplayRefreshRate rate(&control);
        // With a session running, Request acts at once and needs no Update.
        rate.Request(90);
        EXPECT_EQ(rate.Status(), "Refresh rate request failed: 90 Hz, result -1 (available 72/90/120)");
        // The rate stays at 72 because the request failed. The console is shared by all three
        // blocks, so a single line also shows that the first two logged no refresh rate line.
        EXPECT_EQ(RefreshLines(console),
                  std::vector<std::string>{"available=72/90/120 requested=90 chosen=90 result=-1 reported=72"});
    }
}

} // namespace
