// quillmaren-sim --test-panel, run as a person runs it: the right laser presses the panel's
// button and drags its slider, checked by the event log and the haptics the headset received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

TEST(SimulatorTestPanel, TheRightLaserPressesTheButtonAndDragsTheSlider) {
    const fs::path sim = qmtest::BinaryDir() / "bin" / "quillmaren-sim";
    if (!fs::exists(sim)) GTEST_SKIP() << "quillmaren-sim is not built";
    qmtest::TempDir dir("qm-test-panel");
    // The panel's button centre is at (0.255, 1.025, -0.6) in the room; the grip pitched up
    // 40 degrees levels the aim, 3.09 cm above the grip. Then the slider (y 0.968) is pressed
    // near its left end (x 0.23) and dragged to x 0.29: 64 % along, inside its 6 mm end margins.
    qmtest::WriteFile(dir / "script.txt", "controller right 0.255 0.9941 -0.1 pitch 40\n"
                                          "at 30 press right trigger frames 5\n"
                                          "at 50 controller right 0.23 0.9371 -0.1 pitch 40\n"
                                          "at 60 hold right trigger\n"
                                          "at 61 move-controller right 0.29 0.9371 -0.1 pitch 40 over 0.3\n"
                                          "at 100 release right trigger\n");
    const std::string command = "QM_SIM_HAPTICS='" + (dir / "haptics.txt").string() + "' '" + sim.string() +
                                "' --headless --frames 110 --test-panel --data '" + (dir / "d").string() +
                                "' --cache '" + (dir / "c").string() + "' --shared '" + (dir / "s").string() +
                                "' --script '" + (dir / "script.txt").string() + "' > '" +
                                (dir / "out.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << qmtest::ReadFile(dir / "out.txt");
    std::string log;
    for (const auto& e : fs::directory_iterator(dir / "d" / "logs")) log += qmtest::ReadFile(e.path());
    EXPECT_NE(log.find(R"("eventName":"test_panel","message":"pressed count=1")"), std::string::npos) << log;
    EXPECT_EQ(log.find("pressed count=2"), std::string::npos);
    const std::string haptics = qmtest::ReadFile(dir / "haptics.txt");
    EXPECT_NE(haptics.find("frame=30 hand=right amplitude=0.22 duration=0.015"), std::string::npos) << haptics;
    EXPECT_EQ(haptics.find("hand=left"), std::string::npos) << haptics;
    // The drag set the active layer's opacity, saved as the application closed.
    const auto saved = log.rfind(R"("eventName":"saved")");
    ASSERT_NE(saved, std::string::npos) << log;
    const auto opacity = log.find("opacity=", saved);
    ASSERT_NE(opacity, std::string::npos);
    EXPECT_NEAR(std::stof(log.substr(opacity + 8, 4)), 0.64f, 0.015f) << log.substr(saved, 200);
}
