// The simulator's window on a private Xvfb: it opens, shows frames, and what it records replays
// through the script to the same head, controller poses and controls, frame by frame.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "simulator/Runtime.h"
#include "simulator/Script.h"
#include "simulator/Window.h"
#include "tests/simulator/client/GlxClient.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace {

using simulator::Control;
using simulator::Instance;
using simulator::Script;

// Everything a replay must reproduce, as text, so a difference reads plainly.
std::string StateOf(const Instance& in) {
    auto pose = [](const simulator::HeadPose& p) {
        return std::to_string(p.position.x) + "," + std::to_string(p.position.y) + "," +
               std::to_string(p.position.z) + " " + std::to_string(p.yawDegrees) + "/" +
               std::to_string(p.pitchDegrees);
    };
    std::string s = "head " + pose(in.head.At(in.displayTime));
    for (int h = 0; h < 2; ++h) {
        s += " | hand " + std::to_string(h) + " " + pose(in.controllers.hands[std::size_t(h)].pose.At(in.displayTime));
        for (float v : in.controllers.hands[std::size_t(h)].values) s += " " + std::to_string(v);
    }
    return s;
}

TEST(SimulatorWindow, WhatItRecordsReplaysToTheSameFrames) {
    std::string error;
    const GlxContext* glx = ClientGlx(error);
    ASSERT_TRUE(glx) << error;
    ReleaseGlx();
    ::setenv("DISPLAY", XDisplayString(static_cast<Display*>(glx->display)), 1);
    TempDir dir("window");
    fs::path file = dir / "recorded.txt";
    ::setenv("QM_SIM_RECORD", file.c_str(), 1);
    auto window = simulator::SimulatorWindow::Open(error);
    ::unsetenv("QM_SIM_RECORD");
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(window) << error;
    EXPECT_TRUE(window->Recording());

    // A person's session, as the instance sees it: the head and controllers move, buttons go
    // down and up, a stick is pushed (the same calls the window's input makes).
    Instance person;
    person.window = std::move(window);
    std::vector<std::string> seen;
    for (int frame = 1; frame <= 40; ++frame) {
        if (frame == 5) person.SetHead({{0.1f, 1.25f, 0.05f}, 12.5f, -30.25f, 0});
        if (frame == 8) person.SetController(1, {{0.02f, 0.76f, -0.48f}, 3, -10, 0});
        if (frame == 10) person.Press(1, int(Control::FaceBottom), 0);
        if (frame == 12) person.Release(1, int(Control::FaceBottom));
        if (frame == 15) person.SetStick(0, 0.25f, -0.75f);
        if (frame == 20) person.SetValue(1, int(Control::Trigger), 0.6f);
        if (frame == 25) person.Press(0, int(Control::Menu), 0);
        if (frame == 26) person.Release(0, int(Control::Menu));
        if (frame == 30) person.MoveController(0, {{-0.1f, 0.9f, -0.3f}, 0, 20, 0}, 0.05);
        person.AdvanceFrame();
        person.window->Show(engine::Image(8, 8, 3), person);
        seen.push_back(StateOf(person));
    }
    person.window.reset();
    // The take ends with its last frame, so that a replay without --frames ends there too.
    const std::string recorded = ReadFile(file);
    EXPECT_EQ(recorded.substr(recorded.rfind("at ")), "at 40 end\n");

    // A second take never replaces the first: it goes to the next numbered file.
    ::setenv("DISPLAY", XDisplayString(static_cast<Display*>(glx->display)), 1);
    ::setenv("QM_SIM_RECORD", file.c_str(), 1);
    auto second = simulator::SimulatorWindow::Open(error);
    ::unsetenv("QM_SIM_RECORD");
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->RecordFile(), dir / "recorded-2.txt");
    second.reset();
    EXPECT_EQ(ReadFile(file), recorded);

    Script script;
    ASSERT_TRUE(Script::Load(file, script, error)) << error;
    Instance replay;
    replay.script = std::move(script);
    for (int frame = 1; frame <= 40; ++frame) {
        replay.AdvanceFrame();
        ASSERT_EQ(StateOf(replay), seen[std::size_t(frame - 1)]) << "frame " << frame << "\n" << ReadFile(file);
    }
}

} // namespace
} // namespace qmtest
