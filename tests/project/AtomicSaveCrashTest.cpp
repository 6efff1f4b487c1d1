// A child process saves changing projects in a loop and is killed at random moments; after
// every kill current.json must be whole and be one of the projects the child saved.
#include <gtest/gtest.h>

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

    std::mt19937 rng(20251223);
    std::uniform_int_distribution<int> delayMicros(100, 3000);
    std::set<int> seen;
    int start = 1;
    for (int kill = 0; kill < Kills; ++kill) {
        const int from = start;
        start += SavesPerChild;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = from; i < from + SavesPerChild; ++i) {
                Project p = Numbered(i);
                std::string e;
                p.TrySave(e);
            }
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delayMicros(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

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
    EXPECT_GT(seen.size(), static_cast<size_t>(Kills / 4))
        << "distinct projects seen after " << Kills << " kills";
    std::printf("[ crash    ] %d kills, %zu distinct saved projects found whole\n", Kills, seen.size());
}

} // namespace
} // namespace qm
