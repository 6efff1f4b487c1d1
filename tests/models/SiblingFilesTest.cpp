/*
 * Checks which names a model file may use to pull in files beside it, such as material libraries.
 * The tests build a small folder tree with links and oversized files, then ask a reader made for
 * the model's folder for each name. What counts is where a name ends up, not how it is spelled.
 * Size is limited for each file and across all reads of one reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "models/SiblingFiles.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qm::SiblingFiles;

TEST(SiblingFiles, ReadsRegularFilesInsideTheModelsFolderTreeOnly) {
    qmtest::TempDir temp("siblings");
    fs::path model = temp / "model";
    fs::create_directories(model / "materials");
    qmtest::WriteFile(model / "a.mtl", "newmtl a\n");
    qmtest::WriteFile(model / "materials" / "b.mtl", "newmtl b\n");
    qmtest::WriteFile(temp / "secret.txt", "secret");
    // This link lies inside the folder but leads out of it and must be refused; the next one stays
    // inside and must be readable.
    fs::create_symlink(temp / "secret.txt", model / "link.mtl");
    fs::create_symlink(model / "a.mtl", model / "inner-link.mtl");
    {
        // Sparse: one byte over the limit without writing 64 MiB.
        std::ofstream big(model / "big.mtl", std::ios::binary);
    }
    fs::resize_file(model / "big.mtl", SiblingFiles::MaxBytes + 1);
    qmtest::WriteFile(model / "limit.mtl", "");
    fs::resize_file(model / "limit.mtl", SiblingFiles::MaxBytes);

    // The last row passes its length, 18, so that the string keeps its embedded zero byte and what
    // follows; without it the name would end at "a.mtl" and be readable.
    struct Case {
        std::string name;
        bool readable;
    } cases[] = {
        {"a.mtl", true},
        {"./a.mtl", true},
        {"materials/b.mtl", true},
        {"materials/../a.mtl", true},
        {"inner-link.mtl", true},
        {"limit.mtl", true},
        {"../secret.txt", false},
        {"../../secret", false},
        {"../model/../secret.txt", false},
        {(temp / "secret.txt").string(), false},
        {"/dev/zero", false},
        {"/proc/self/environ", false},
        {"link.mtl", false},
        {"big.mtl", false},
        {"materials", false},
        {".", false},
        {"", false},
        {"missing.mtl", false},
        {std::string("a.mtl\0../../secret", 18), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiblingFiles::ReaderFor(model)(c.name).has_value(), c.readable) << c.name;
    EXPECT_EQ(SiblingFiles::ReaderFor(model)("materials/b.mtl").value_or(""), "newmtl b\n");

    // One reader's reads share the model's budget: names that reach the same file, or many
    // files, cannot together read more than it.
    auto read = SiblingFiles::ReaderFor(model, 20);
    // Each .mtl file here is 9 bytes. Two reads use 18 of the 20, though they reach the same file,
    // and a third would make 27.
    EXPECT_TRUE(read("a.mtl"));
    EXPECT_TRUE(read("./a.mtl"));
    EXPECT_FALSE(read("materials/b.mtl"));
}

TEST(SiblingFiles, AnEmptyFolderMeansTheWorkingFolder) {
    qmtest::TempDir temp("siblings-cwd");
    qmtest::WriteFile(temp / "m.mtl", "x");
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes.
    fs::path previous = fs::current_path();
    fs::current_path(temp.Path());
    auto text = SiblingFiles::Read("", "m.mtl");
    auto outside = SiblingFiles::Read("", "../m.mtl");
    fs::current_path(previous);
    EXPECT_EQ(text.value_or(""), "x");
    EXPECT_FALSE(outside.has_value());
}

} // namespace
