/*
 * Checks the engine's core helpers in isolation: rotations, text forms of numbers and times, JSON,
 * events, background tasks and frame-stepped routines. The expected values fix conventions such as
 * left-handed axes, half rounding away from zero and JSON keys kept in insertion order. Rotation
 * tests compare directions through Near, or the angle between two quaternions, since equal
 * rotations can have different components. The task tests wait for other threads, while the
 * routine test advances its coroutine by hand, one Step per frame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <limits>

#include "engine/core/Event.h"
#include "engine/core/Format.h"
#include "engine/core/Json.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/core/Tasks.h"

using namespace engine;

namespace {

::testing::AssertionResult Near(Vec3 a, Vec3 b, float eps = 1e-4f) {
    // Compares the distance between the points, not each component. A NaN makes the test false, so
    // it counts as a mismatch.
    if (glm::length(a - b) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Format::Vector(a) << " vs " << Format::Vector(b);
}

} // namespace

TEST(Math, LookRotationFacesForwardWithUpKept) {
    // The third case looks straight down, so its up has to be z: y would be parallel to forward.
    // The last forward is neither unit length nor perpendicular to its up, hence the normalize
    // below and a check only on the sign of the dot product.
    struct Case {
        Vec3 forward, up;
    } cases[] = {{{0, 0, 1}, {0, 1, 0}},
                 {{1, 0, 0}, {0, 1, 0}},
                 {{0, -1, 0}, {0, 0, 1}},
                 {{0.3f, -0.5f, 0.8f}, {0, 1, 0}}};
    for (auto c : cases) {
        Quat q = Math::LookRotation(c.forward, c.up);
        EXPECT_TRUE(Near(q * Math::Forward, glm::normalize(c.forward)));
        // Up stays on the side of the requested up.
        EXPECT_GT(glm::dot(q * Math::Up, c.up), 0.0f);
        // Left-handed: right = up x forward.
        EXPECT_TRUE(Near(q * Math::Right, glm::cross(q * Math::Up, q * Math::Forward)));
    }
    EXPECT_TRUE(Near(Math::LookRotation({1, 0, 0}) * Math::Right, {0, 0, -1}));
}

// Opposite vectors have a zero cross product, which gives no turning axis. One such pair lies
// along each coordinate axis, so a single fixed fallback axis would fail for one of them.
TEST(Math, FromToRotationHandlesOppositeDirections) {
    Vec3 pairs[][2] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, -1}}, {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -1, 0}}};
    for (auto& p : pairs)
        EXPECT_TRUE(Near(Math::FromToRotation(p[0], p[1]) * p[0], p[1]));
}

TEST(Math, EulerRoundTripsInZxyOrder) {
    Vec3 angles[] = {{10, 20, 30}, {80, 190, 5}, {0, 270, 0}, {350, 0, 45}};
    for (Vec3 a : angles) {
        Quat q = Math::Euler(a);
        // The rightmost factor acts first: z, then x, then y.
        Quat expected = Math::AngleAxis(a.y, Math::Up) * Math::AngleAxis(a.x, Math::Right) *
                        Math::AngleAxis(a.z, Math::Forward);
        EXPECT_LT(Math::Angle(q, expected), 0.01f);
        // Compares rotations, not angles, because different triples can describe the same turn, as
        // 350 and -10 do.
        EXPECT_LT(Math::Angle(Math::Euler(Math::EulerAngles(q)), q), 0.01f);
    }
    // Left-handed: a positive turn about y takes forward towards right.
    EXPECT_TRUE(Near(Math::Euler({0, 90, 0}) * Math::Forward, Math::Right));
}

TEST(Math, SlerpClampsButUnclampedExtrapolates) {
    Quat a = Math::Identity(), b = Math::AngleAxis(40, Math::Up);
    EXPECT_NEAR(Math::Angle(a, Math::Slerp(a, b, 2)), 40, 0.01);
    EXPECT_NEAR(Math::Angle(a, Math::SlerpUnclamped(a, b, 2)), 80, 0.01);
    EXPECT_NEAR(Math::Angle(a, Math::Slerp(a, b, 0.5f)), 20, 0.01);
}

TEST(Format, NumberFormats) {
    // Halves round away from zero (0.25 to 0.3, -0.25 to -0.3), and a result of zero drops its
    // minus sign. 0.45f is stored slightly below 0.45 yet must give 0.5, so rounding its exact
    // binary value would fail.
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format::Fixed(210.0f, 1), "210.0"},
        {Format::Fixed(0.45f, 1), "0.5"},
        {Format::Fixed(0.25, 1), "0.3"},
        {Format::Fixed(-0.25, 1), "-0.3"},
        {Format::Fixed(-0.04, 1), "0.0"},
        {Format::Fixed(9.99, 1), "10.0"},
        {Format::Fixed(1.0f, 4), "1.0000"},
        {Format::Fixed(0.12345, 4), "0.1235"},
        {Format::Decimals(2.0, 0, 1), "2"},
        {Format::Decimals(2.25, 0, 1), "2.3"},
        {Format::Decimals(1.5, 1, 3), "1.5"},
        {Format::Decimals(1.23456, 1, 3), "1.235"},
        {Format::Decimals(1e7, 0, 1), "10000000"},
        {Format::Hex(255), "ff"},
        {Format::Bool(true), "True"},
        {Format::Bool(false), "False"},
        {Format::Shortest(0.45f), "0.45"},
        {Format::Shortest(1.0f), "1"},
        {Format::Vector({1, -2.5f, 0}), "(1.0000, -2.5000, 0.0000)"},
        {Format::Rotation(Math::Identity()), "(0.0000, 0.0000, 0.0000, 1.0000)"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(Format::Fixed(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
}

TEST(Format, UtcForms) {
    using namespace std::chrono;
    // 123456700 ns is 1234567 steps of 100 ns, which fills the seven decimals of the round-trip
    // form exactly.
    auto t = sys_days{year{2025} / 3 / 1} + hours(14) + minutes(5) + seconds(2) + nanoseconds(123456700);
    auto tp = time_point_cast<Format::Clock::duration>(t);
    EXPECT_EQ(Format::RoundTripUtc(tp), "2025-03-01T14:05:02.1234567Z");
    EXPECT_EQ(Format::CompactUtc(tp), "20250301T140502123Z");
    EXPECT_EQ(Format::CompactUtcSeconds(tp), "20250301T140502");
}

TEST(Json, FloatsAreShortestAndOutputIsOneLine) {
    Json j;
    j["opacity"] = JsonIo::Float(0.45f);
    j["text"] = "a \"quote\" \\ and\nline";
    // These two bytes never occur in valid UTF-8; writing the line must still succeed and give
    // JSON that parses.
    j["bad"] = std::string("\xff\xfe ok");
    std::string line = JsonIo::Compact(j);
    EXPECT_NE(line.find("\"opacity\":0.45,"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    Json back;
    std::string error;
    ASSERT_TRUE(JsonIo::Parse(line, back, error)) << error;
    EXPECT_EQ(back["opacity"].get<float>(), 0.45f);
    // Sorted keys would put "bad" first.
    EXPECT_EQ(back.begin().key(), "opacity");
    EXPECT_FALSE(JsonIo::Parse("{\"a\":", back, error));
    EXPECT_FALSE(error.empty());
}

TEST(Event, HandlersMayRemoveThemselvesWhileRaised) {
    Event<int> e;
    int sum = 0;
    // Declared before Add because the handler captures it by reference and the id exists only once
    // Add returns.
    Event<int>::Id first = 0;
    first = e.Add([&](int v) {
        sum += v;
        e.Remove(first);
    });
    e.Add([&](int v) { sum += 10 * v; });
    e(1);
    e(1);
    // The first raise adds 1 + 10, the second only 10. Skipping the second handler after the
    // removal would give 11.
    EXPECT_EQ(sum, 21);
    EXPECT_EQ(e.Count(), 1u);
}

// An object handed to DestroyOffThread is destroyed, and not on the thread that handed it over;
// a large texture's pixels go the same way.
TEST(Tasks, DestroyOffThreadDestroysElsewhere) {
    struct Probe {
        std::shared_ptr<std::promise<std::thread::id>> where;
        Probe(const Probe&) = delete;
        // Moving empties the source's pointer, so only the final holder reports; setting the
        // promise twice would throw.
        Probe(Probe&&) = default;
        explicit Probe(std::shared_ptr<std::promise<std::thread::id>> w) : where(std::move(w)) {}
        ~Probe() {
            if (where) where->set_value(std::this_thread::get_id());
        }
    };
    // Many times over: the releaser finishing its work before the caller returns must still
    // leave the last reference to it.
    int here = 0;
    for (int i = 0; i < 300; ++i) {
        auto where = std::make_shared<std::promise<std::thread::id>>();
        auto destroyed = where->get_future();
        engine::DestroyOffThread(Probe(where));
        // The time limit turns an object that is never destroyed into a failure instead of a hang.
        ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        here += destroyed.get() == std::this_thread::get_id();
    }
    EXPECT_EQ(here, 0);
}

TEST(Tasks, ResultsAndInnermostErrors) {
    auto ok = TaskPool::Shared().Run([] { return 42; });
    auto bad = TaskPool::Shared().Run([]() -> int {
        try {
            throw std::runtime_error("file is missing");
        } catch (...) {
            // Wraps the first error in "outer"; the task must report the inner text.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    });
    ok->Wait();
    bad->Wait();
    EXPECT_EQ(ok->Result(), 42);
    ASSERT_TRUE(bad->IsFaulted());
    EXPECT_EQ(bad->Error(), "file is missing");
}

namespace {
// The task pointer is copied into the coroutine, but frames and got stay references, so the
// caller's variables must outlive it.
Routine CountFrames(int& frames, std::shared_ptr<Task<int>> task, int& got) {
    co_await NextFrame{};
    ++frames;
    co_await WaitFor(task);
    got = task->Result();
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
}
} // namespace

TEST(Routine, ResumesOncePerFrameAndReportsErrors) {
    RoutineRunner runner;
    std::string error;
    runner.OnError = [&](const std::string& e) { error = e; };
    auto task = std::make_shared<Task<int>>();
    int frames = 0, got = 0;
    runner.Start(CountFrames(frames, task, got));
    runner.Step(); // runs to the first NextFrame
    EXPECT_EQ(frames, 0);
    runner.Step(); // counts, then waits for the task
    runner.Step();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(got, 0);
    task->SetResult(7);
    runner.Step();
    EXPECT_EQ(got, 7);
    // The routine now waits at its second NextFrame. Had SetResult resumed it directly, the last
    // Step would already have reached the throw and left a count of 0.
    EXPECT_EQ(runner.Count(), 1u);
    runner.Step();
    EXPECT_EQ(error, "routine failed");
    EXPECT_EQ(runner.Count(), 0u);
}
