// A child process saves changing projects in a loop and is killed at random moments; after
// every kill current.json must be whole and be one of the projects the child saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/Files.h"
#include "tests/project/ProjectTestSupport.h"

namespace qm {
namespace {

// Project number i, different in size and content from its neighbours.
Project Numbered(int i) {
    Project p;
    p.layers.clear();
    const int count = 1 + i % Project::MaxLayers;
    for (int k = 0; k < count; ++k) {
        auto d = std::make_shared<LayerData>();
        d->imageFile = "sample:" + std::to_string(i) + "-" + std::to_string(k);
        d->opacity = 0.05f + static_cast<float>((i + k) % 95) / 100.0f;
        d->widthMM = 20.0f + static_cast<float>(i % 1000);
        d->rotation = (i + k) % 4;
        p.layers.push_back(d);
    }
    p.active = i % count;
    p.name = "crash " + std::to_string(i);
    return p;
}

using AtomicSaveCrash = ProjectFolderTest;

TEST_F(AtomicSaveCrash, KilledWritersNeverLeaveATornFile) {
    constexpr int Kills = 220;
    constexpr int SavesPerChild = 1'000'000;
    std::string error;
    Project first = Numbered(0);
    ASSERT_TRUE(first.TrySave(error)) << error;
    Storage::Root(); // chosen before forking, so the child writes to the same folder

    // Kills fall within a save of each child, whatever one save costs in this build.
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        first.TrySave(error);
    const auto saveMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
            .count() /
        5;
    std::mt19937 rng(20251223);
    std::uniform_int_distribution<long> delayMicros(0, std::max<long>(100, saveMicros));
    std::uniform_int_distribution<int> savesToWait(0, 2);
    std::set<int> seen;
    int start = 1;
    for (int kill = 0; kill < Kills; ++kill) {
        const int from = start;
        start += SavesPerChild;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            char go = 1;
            if (::write(ready[1], &go, 1) != 1) ::_exit(1);
            for (int i = from; i < from + SavesPerChild; ++i) {
                Project p = Numbered(i);
                std::string e;
                p.TrySave(e);
                // Progress for the parent; the pipe only fills if the parent stops reading.
                char saved = 2;
                if (::write(ready[1], &saved, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        // Let 0 to 2 saves finish, then kill at a random moment of the next one.
        const int completed = savesToWait(rng);
        bool heard = true;
        for (int c = 0; c <= completed && heard; ++c) {
            char progress = 0;
            heard = ::read(ready[0], &progress, 1) == 1;
        }
        ::usleep(static_cast<useconds_t>(delayMicros(rng)));
        ::kill(child, SIGKILL);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(heard) << "the child stopped before it was killed";

        std::string text, readError;
        ASSERT_TRUE(engine::Files::ReadAll(Project::CurrentPath(), text, readError))
            << "kill " << kill << ": " << readError;
        int version = 0;
        auto loaded = Project::FromJson(text, version, readError);
        ASSERT_TRUE(loaded) << "kill " << kill << ": " << readError << "\n" << text.substr(0, 200);
        const std::string prefix = "crash ";
        ASSERT_EQ(loaded->name.rfind(prefix, 0), 0u) << loaded->name;
        const int n = std::stoi(loaded->name.substr(prefix.size()));
        ASSERT_LT(n, start);
        Project expected = Numbered(n);
        expected.Normalize();
        expected.version = loaded->version;
        expected.savedUtc = loaded->savedUtc;
        ASSERT_TRUE(loaded->SameContent(expected)) << "kill " << kill << " project " << n;
        seen.insert(n);
    }
    // The kills must have landed while saves were under way, not only before the first one.
    EXPECT_GE(seen.size(), static_cast<size_t>(Kills / 2))
        << "distinct projects seen after " << Kills << " kills";
    std::printf("[ crash    ] %d kills, %zu distinct saved projects found whole\n", Kills, seen.size());
}

} // namespace
} // namespace qm
