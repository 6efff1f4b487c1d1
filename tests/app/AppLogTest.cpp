/*
 * Checks the JSON-lines log from both ends: what reaches the file on disk and what is echoed to
 * the console. The fixture points the device's data path at a temporary folder, so Open() puts its
 * file in the "logs" subfolder there, and TearDown closes the log because AppLog is static and
 * would stay open into the next test. Tests that count echoes create their ConsoleCapture before
 * the first AppLog call. The rest covers pruning of old logs, carrying on when the folder or a
 * write fails, and the text of a pose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "app/log/AppLog.h"
#include "engine/core/Json.h"
#include "engine/os/Device.h"
#include "tests/support/TestSupport.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DeviceConfig config;
        config.persistentDataPath = dir.Path();
        engine::Device::Configure(config);
    }
    void TearDown() override { AppLog::Close(); }

    // Splits at line feeds, so "a\nb\n" gives two entries. Text left over after the last line feed
    // is not returned but fails the test, since it would mean a record without its line end.
    std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        std::string text = qmtest::ReadFile(file), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        EXPECT_TRUE(line.empty()) << "the last line has no line break";
        return lines;
    }

    qmtest::TempDir dir{"applog"};
};

// The day is i + 1 padded to two digits: 0 gives ...20240101T..., 14 gives ...20240115T.... The
// padding makes name order equal date order.
std::string fmt_name(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "quillmaren-202401%02dT000000000Z.jsonl", i + 1);
    return name;
}

} // namespace

TEST_F(AppLogTest, EachLineIsOneCompactObjectWithKeysInOrder) {
    qmtest::ConsoleCapture console;
    AppLog::Open();
    AppLog::Write("odd", "quote \" backslash \\ line\nbreak\r\ttab \xff\xfe invalid");
    AppLog::Write("plain", "key=value");
    // Taken while the log is open; the tests below expect an empty path once no file is in use.
    fs::path file = AppLog::CurrentPath();
    AppLog::Close();

    ASSERT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(quillmaren-\d{8}T\d{9}Z\.jsonl)")));
    auto lines = Lines(file);
    // Open() writes the "startup" line itself, so two Write calls make three lines.
    ASSERT_EQ(lines.size(), 3u);
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z)");
    for (const auto& line : lines) {
        engine::Json j;
        std::string error;
        ASSERT_TRUE(engine::JsonIo::Parse(line, j, error)) << line;
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys.push_back(it.key());
        // This also relies on engine::Json keeping insertion order; a type that sorts its keys
        // would put elapsedSeconds first.
        EXPECT_EQ(keys, (std::vector<std::string>{"utc", "eventName", "message", "elapsedSeconds"}));
        EXPECT_TRUE(std::regex_match(j["utc"].get<std::string>(), utc));
        EXPECT_TRUE(j["elapsedSeconds"].is_number());
    }
    engine::Json first = engine::Json::parse(lines[0]);
    EXPECT_EQ(first["eventName"], "startup");
    EXPECT_TRUE(std::regex_search(
        first["message"].get<std::string>(),
        std::regex(
            R"(^build="Version [^"]+ beta, (build \d+|editor)[^"]*" engine=\S+ platform=Linux log=)")));
    // Quotes, line breaks and tabs survive the round trip. The bytes FF and FE are not valid
    // UTF-8, and each becomes one U+FFFD (EF BF BD), so two bad bytes give two replacement
    // characters.
    EXPECT_EQ(engine::Json::parse(lines[1])["message"],
              "quote \" backslash \\ line\nbreak\r\ttab \xEF\xBF\xBD\xEF\xBF\xBD invalid");

    // Every line is echoed with the prefix.
    ASSERT_EQ(console.info.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(console.info[i], "[Quillmaren] " + lines[i]);
}

TEST_F(AppLogTest, KeepsTheNewestNineOlderLogs) {
    fs::create_directories(dir / "logs");
    std::vector<std::string> old;
    for (int i = 0; i < 15; ++i) {
        old.push_back(fmt_name(i));
        qmtest::WriteFile(dir / "logs" / old.back(), "{}\n");
    }
    qmtest::WriteFile(dir / "logs" / "notes.txt", "kept");
    qmtest::ConsoleCapture console;
    AppLog::Open();
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir / "logs"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Of 15 old logs the first 6 go and 9 stay, which makes ten with the new one. notes.txt is
    // neither counted nor deleted. Both lists are sorted because directory_iterator gives no fixed
    // order.
    std::vector<std::string> expected(old.begin() + 6, old.end());
    expected.push_back(AppLog::CurrentPath().filename().string());
    expected.push_back("notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(AppLogTest, UnavailableFolderGoesToTheConsoleAndCarriesOn) {
    // A file where the log folder should be.
    qmtest::WriteFile(dir / "logs", "not a folder");
    qmtest::ConsoleCapture console;
    AppLog::Open();
    AppLog::Write("after", "still logged");
    ASSERT_FALSE(console.errors.empty());
    EXPECT_EQ(console.errors[0].rfind("[Quillmaren] Log file unavailable: ", 0), 0u) << console.errors[0];
    EXPECT_TRUE(AppLog::CurrentPath().empty());
    // The startup line and "after" are both echoed although there is no file, so index 1 is the
    // written line.
    ASSERT_EQ(console.info.size(), 2u);
    EXPECT_NE(console.info[1].find("still logged"), std::string::npos);
}

TEST_F(AppLogTest, FailedWriteClosesTheFileAndLogsToTheConsoleOnly) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    qmtest::ConsoleCapture console;
    // Writes to /dev/full fail with "no space left" on Linux, which gives a real disk error.
    // Open() is not called, so there is no startup line to count.
    AppLog::AttachFile("/dev/full");
    AppLog::Write("first", "fails on disk");
    AppLog::Write("second", "console only");
    // Two writes but one error: the first failure drops the file, and the second write no longer
    // tries it.
    ASSERT_EQ(console.errors.size(), 1u);
    EXPECT_EQ(console.errors[0].rfind("[Quillmaren] Log write failed: ", 0), 0u) << console.errors[0];
    EXPECT_TRUE(AppLog::CurrentPath().empty());
    EXPECT_EQ(console.info.size(), 2u);
}

TEST(AppLogPose, PositionRotationAndSizeWithTheSpaceTag) {
    const std::string saved = AppLog::SpaceTag;
    EXPECT_EQ(AppLog::Pose({0, 0, 0}, engine::Math::Identity(), {210, 297}),
              "space=STAGE position=(0.0000, 0.0000, 0.0000) rotation=(0.0000, 0.0000, 0.0000, 1.0000) "
              "sizeMM=210.0x297.0");
    AppLog::SpaceTag = "space=LOCAL epoch=2";
    // Shows the rounding: 0.12345 becomes 0.1235 at four decimals, 99.96 becomes 100.0 and 20.04
    // becomes 20.0 at one. The quaternion prints as x, y, z, w.
    EXPECT_EQ(AppLog::Pose({0.12345f, -1.5f, 2}, engine::Math::Q(0, 0.7071068f, 0, 0.7071068f), {99.96f, 20.04f}),
              "space=LOCAL epoch=2 position=(0.1235, -1.5000, 2.0000) rotation=(0.0000, 0.7071, 0.0000, 0.7071) "
              "sizeMM=100.0x20.0");
    // SpaceTag is static, so the old value must go back for later tests.
    AppLog::SpaceTag = saved;
}

TEST_F(AppLogTest, WriteWithoutAFileNeverThrows) {
    qmtest::ConsoleCapture console;
    AppLog::Close();
    EXPECT_NO_THROW(AppLog::Write("closed", std::string(100000, 'x')));
    EXPECT_EQ(console.info.size(), 1u);
}
