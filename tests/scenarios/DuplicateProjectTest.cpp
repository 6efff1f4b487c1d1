// docs/scripts/duplicate-project.txt on the simulated headset: the open project is duplicated
// through the menu and the copy changed; a second start on the same data folder reopens the copy,
// and the original's library file is byte for byte what it was when the copy was made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadLogs(const fs::path& folder) {
    std::string log;
    for (const auto& e : fs::directory_iterator(folder)) log += qmtest::ReadFile(e.path());
    return log;
}

} // namespace

TEST(DuplicateProject, ARestartReopensTheCopyAndLeavesTheOriginal) {
    const fs::path sim = qmtest::BinaryDir() / "bin" / "quillmaren-sim";
    if (!fs::exists(sim)) GTEST_SKIP() << "quillmaren-sim is not built";
    qmtest::TempDir dir("qm-duplicate-project");
    const fs::path data = dir / "d";
    const fs::path saved = data / "projects" / "saved";
    // The script as the README runs it, with a look at the menu just after the copy is made.
    const fs::path script = dir / "script.txt";
    qmtest::WriteFile(script, qmtest::ReadFile(qmtest::SourceDir() / "docs" / "scripts" / "duplicate-project.txt") +
                                  "at 106 screenshot " + (dir / "notice.png").string() + "\n");
    auto run = [&](int frames, const fs::path& scriptFile, const std::string& shot) {
        fs::remove_all(data / "logs");
        std::string command = "'" + sim.string() + "' --headless --frames " + std::to_string(frames) + " --data '" +
                              data.string() + "' --cache '" + (dir / "c").string() + "' --shared '" +
                              (dir / "s").string() + "'";
        if (!scriptFile.empty()) command += " --script '" + scriptFile.string() + "'";
        command += " --screenshot '" + (dir / shot).string() + "' > '" + (dir / "out.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << qmtest::ReadFile(dir / "out.txt");
        return ReadLogs(data / "logs");
    };

    const std::string first = run(260, script, "first.png");
    ASSERT_NE(first.find(R"("eventName":"project","message":"duplicated Project 1 as Project 1 copy")"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find(R"("eventName":"setting","message":"mirror | )"), std::string::npos) << first;
    EXPECT_EQ(first.find("save_failed"), std::string::npos);
    ASSERT_TRUE(fs::exists(saved / "Project 1.json"));
    ASSERT_TRUE(fs::exists(saved / "Project 1 copy.json"));
    const std::string original = qmtest::ReadFile(saved / "Project 1.json");
    EXPECT_NE(original.find("\"mirror\": false"), std::string::npos) << original;
    EXPECT_NE(qmtest::ReadFile(saved / "Project 1 copy.json").find("\"mirror\": true"), std::string::npos);

    // The second start: no script, a few frames.
    const std::string second = run(40, {}, "second.png");
    EXPECT_NE(second.find("name=Project 1 copy path="), std::string::npos) << second;
    const std::string current = qmtest::ReadFile(data / "projects" / "current.json");
    EXPECT_NE(current.find("\"name\": \"Project 1 copy\""), std::string::npos) << current;
    EXPECT_NE(current.find("\"mirror\": true"), std::string::npos) << current;
    EXPECT_EQ(qmtest::ReadFile(saved / "Project 1.json"), original);

    std::error_code ec;
    fs::create_directories(qmtest::BinaryDir() / "screenshots", ec);
    fs::copy_file(dir / "notice.png", qmtest::BinaryDir() / "screenshots" / "duplicate-project.png",
                  fs::copy_options::overwrite_existing, ec);
}
