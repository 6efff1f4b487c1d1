/*
 * Tests node poses, the frame loop and deferred discarding without any rendering. A behaviour that
 * counts its updates and destructions through references to the test's own ints is attached to
 * nodes, frames are run by hand with a fixed step, and the counts are compared afterwards. Since
 * the results live outside the scene, they can still be read once the nodes are gone. Discard only
 * marks work for later, so checks before RunFrame see the old tree and checks after it see the
 * cleaned one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "tests/support/TestSupport.h"

using namespace engine;

namespace {

// The counters are references, so the ints must still exist whenever the scene calls OnDestroy.
struct Counter : Behaviour {
    Counter(Node& n, int& updates, int& destroyed, bool throws = false)
        : Behaviour(n), updates(updates), destroyed(destroyed), throws(throws) {}
    void Update() override {
        // Counted before the throw, so a failing update is still recorded as a call.
        ++updates;
        if (throws) throw std::runtime_error("bad frame");
    }
    void OnDestroy() override { ++destroyed; }
    int& updates;
    int& destroyed;
    bool throws;
};

} // namespace

TEST(Node, WorldPoseFollowsParents) {
    Scene scene;
    Node& root = scene.Create("root");
    Node& child = scene.Create("child", &root);
    root.SetLocalPose({1, 0, 0}, Math::Euler({0, 90, 0}));
    root.SetLocalScale(2.0f);
    child.SetLocalPosition({0, 0, 1});
    Vec3 p = child.Position();
    // The local (0, 0, 1) is scaled to (0, 0, 2), turned 90 degrees about Y to (2, 0, 0), then
    // moved by the root's (1, 0, 0), giving x = 3 and z = 0.
    EXPECT_NEAR(p.x, 3, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    Vec3 local = child.InverseTransformPoint(child.TransformPoint({0.5f, 0.25f, -1}));
    EXPECT_NEAR(local.y, 0.25f, 1e-5);
    // Passing true keeps the world pose, so leaving a turned and scaled parent must not move the
    // child.
    child.SetParent(nullptr, true);
    EXPECT_NEAR(glm::length(child.Position() - p), 0, 1e-5);
    root.SetActive(false);
    // The new node is never deactivated itself; it counts as inactive only through its parent.
    Node& grandchild = scene.Create("g", &root);
    EXPECT_FALSE(grandchild.ActiveInHierarchy());
}

TEST(FrameLoop, AnExceptionInOneFrameDoesNotEndTheLoop) {
    Scene scene;
    FrameLoop loop(scene);
    std::vector<std::string> reported;
    loop.OnException = [&](const std::string& what) { reported.push_back(what); };
    int goodUpdates = 0, badUpdates = 0, destroyed = 0;
    scene.Create("bad").Add<Counter>(badUpdates, destroyed, true);
    scene.Create("good").Add<Counter>(goodUpdates, destroyed);
    // Time is static state shared between tests, so the frame count and clock below need a fresh
    // start.
    Time::Reset();
    for (int i = 0; i < 3; ++i)
        loop.RunFrame(0.5);
    EXPECT_EQ(goodUpdates, 3);
    // Three calls, not one: a behaviour that threw is still updated in later frames.
    EXPECT_EQ(badUpdates, 3);
    EXPECT_EQ(reported, std::vector<std::string>(3, "bad frame"));
    EXPECT_EQ(Time::FrameCount(), 3u);
    EXPECT_DOUBLE_EQ(Time::UnscaledTime(), 1.5);
    loop.Quit();
    // Both behaviours share this counter, and the one that threw is destroyed like the other.
    EXPECT_EQ(destroyed, 2);
}

TEST(Objects, DiscardedNodesLiveUntilTheEndOfTheFrame) {
    Scene scene;
    FrameLoop loop(scene);
    int updates = 0, destroyed = 0;
    Node& parent = scene.Create("parent");
    scene.Create("child", &parent).Add<Counter>(updates, destroyed);
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> watch = payload;
    Objects::Discard(&parent);
    // Moving the pointer in leaves the test with only the weak one, so watch shows how long the
    // discard queue holds the payload.
    Objects::Discard(std::move(payload));
    EXPECT_EQ(scene.NodeCount(), 2u);
    EXPECT_FALSE(watch.expired());
    loop.RunFrame(0.1);
    EXPECT_EQ(updates, 0); // discarded: not active in the hierarchy
    EXPECT_EQ(scene.NodeCount(), 0u);
    // Only the child carries a Counter, so one destruction proves that discarding the parent
    // reached its subtree.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(watch.expired());
}

namespace {

// Runs `during` on the anchor's own behaviour's OnDestroy when asked to.
struct OnDestroyHook : Behaviour {
    OnDestroyHook(Node& n, std::function<void()> hook) : Behaviour(n), hook(std::move(hook)) {}
    void OnDestroy() override {
        // Calling an empty std::function would throw std::bad_function_call.
        if (hook) hook();
    }
    std::function<void()> hook;
};

} // namespace

// Whatever is under a discarded node when the frame ends goes with it, however it got there:
// otherwise the child keeps a pointer to its freed parent (a use-after-free under ASan on the
// next ActiveInHierarchy and in the scene's final Clear).
TEST(Objects, NodesThatJoinADiscardedSubtreeGoWithIt) {
    struct Case {
        const char* name;
        // Runs after the anchor is discarded, in the same frame.
        std::function<void(Scene&, Node& anchor, int& updates, int& destroyed)> join;
        int destroyedExpected;
    };
    const std::vector<Case> cases{
        {"child created under it",
         [](Scene& s, Node& anchor, int& u, int& d) { s.Create("board", &anchor).Add<Counter>(u, d); }, 1},
        {"grandchild created under a new child",
         [](Scene& s, Node& anchor, int& u, int& d) {
             Node& board = s.Create("board", &anchor);
             s.Create("label", &board).Add<Counter>(u, d);
             // Board and label each carry a Counter, hence two destructions expected.
             board.Add<Counter>(u, d);
         },
         2},
        {"existing tree re-parented under it",
         [](Scene& s, Node& anchor, int& u, int& d) {
             Node& moved = s.Create("moved");
             s.Create("moved child", &moved).Add<Counter>(u, d);
             moved.SetParent(&anchor, true);
         },
         1},
        {"child made by the anchor's OnDestroy",
         [](Scene& s, Node& anchor, int& u, int& d) {
             // This lambda runs later, inside RunFrame, after join has returned; its captures
             // refer to the caller's scene, anchor and ints, which still exist then.
             anchor.Add<OnDestroyHook>([&s, &anchor, &u, &d] { s.Create("late", &anchor).Add<Counter>(u, d); });
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so the counts outlive the scene and can be checked
        // after its destructor.
        int updates = 0, destroyed = 0;
        {
            Scene scene;
            FrameLoop loop(scene);
            Node& keeper = scene.Create("keeper");
            Node& anchor = scene.Create("anchor");
            Objects::Discard(&anchor);
            c.join(scene, anchor, updates, destroyed);
            // Every joined node must hang below the anchor, so no root besides keeper and anchor
            // may appear.
            for (const auto& n : scene.Roots())
                if (n != &keeper) {
                    EXPECT_EQ(n, &anchor);
                }
            loop.RunFrame(0.1);
            EXPECT_EQ(updates, 0);
            EXPECT_EQ(destroyed, c.destroyedExpected);
            // Only keeper is left, which shows that cleanup spares unrelated nodes.
            EXPECT_EQ(scene.NodeCount(), 1u);
            EXPECT_EQ(scene.Behaviours().size(), 0u);
            ASSERT_EQ(scene.Roots(), std::vector<Node*>{&keeper});
            EXPECT_TRUE(keeper.Children().empty());
            // A second frame and the final Clear walk only live nodes.
            loop.RunFrame(0.1);
            loop.Quit();
        }
        // An unchanged count after Quit and the scene's destruction means no behaviour was
        // destroyed twice.
        EXPECT_EQ(destroyed, c.destroyedExpected);
    }
}
