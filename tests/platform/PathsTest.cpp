/*
 * Checks the path helpers: finding the program's folder, joining, splitting, and converting names.
 * Paths inside the program are Windows-1250 strings, while the file system uses UTF-8, so several
 * cases spell out the bytes of both.
 */
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

TEST(Paths, ProgramFolderOfNormalisesAndKeepsDotFolders) {
    struct Case {
        const char* program;
        const char* folder;
    };
    // In the fourth case "." is dropped and ".." cancels "bin", which leaves /opt/.zr; a folder
    // whose name merely starts with a dot stays.
    const Case cases[] = {
        {"/dir/./prog", "/dir"},
        {"/prog", "/"},
        {"/home/u/.local/bin/prog", "/home/u/.local/bin"},
        {"/opt/.zr/./bin/../prog", "/opt/.zr"},
        {"/opt//zr/prog", "/opt/zr"},
        {"/opt/\xC5\xA0port/prog", "/opt/\x8Aport"},  // UTF-8 "Šport" comes back as Windows-1250
    };
    for (const Case& c : cases) EXPECT_EQ(programFolderOf(c.program), c.folder) << c.program;
}

TEST(Paths, ProgramFolderHoldsThisProgramAndCanBeOverridden) {
    const std::string real = programFolder();
    ASSERT_FALSE(real.empty());
    EXPECT_NE(real.back(), '/');
    // Holds only while the test executable is called platform_tests.
    EXPECT_TRUE(fileExists(joinPath(real, "platform_tests")));

    setProgramFolderForTests("/tmp/zr-test-\x8Aport");
    EXPECT_EQ(programFolder(), "/tmp/zr-test-\x8Aport");
    // Ends the override, which would otherwise reach later tests.
    setProgramFolderForTests("");
    EXPECT_EQ(programFolder(), real);
}

TEST(Paths, JoinAddsExactlyOneSeparator) {
    EXPECT_EQ(joinPath("/a", "b.txt"), "/a/b.txt");
    // The separator is added without looking at how the folder ends.
    EXPECT_EQ(joinPath("/a/", "b.txt"), "/a//b.txt");
    EXPECT_EQ(joinPath("", "b"), "/b");
    EXPECT_EQ(joinPath("/a", "\\EMAIL"), "/a/\\EMAIL");
}

TEST(Paths, SplitPathCutsFolderNameAndExtension) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // The folder runs through the last slash and the extension starts at the last dot after it, so
    // "b.c.txt" gives "b.c" and ".txt". Colons and a leading dot get no special treatment.
    const Case cases[] = {
        {"/a/b.txt", "/a/", "b", ".txt"},
        {"/a/b.c.txt", "/a/", "b.c", ".txt"},
        {"/a.d/b", "/a.d/", "b", ""},  // a dot in a folder is no extension
        {"b.txt", "", "b", ".txt"},
        {"/b", "/", "b", ""},
        {"/a/", "/a/", "", ""},
        {"/a/.lng", "/a/", "", ".lng"},
        {"/a/b.", "/a/", "b", "."},
        {"/in/a.b:c", "/in/", "a", ".b:c"},
        {"C:bill.txt", "", "C:bill", ".txt"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
        // No character is lost: the parts joined again give the input.
        EXPECT_EQ(parts.folder + parts.fileName(), c.path);
    }
}

TEST(Paths, SystemNamesAreUtf8) {
    // The literal is split because "a" is a hex digit and would otherwise become part of the \x8C
    // escape.
    EXPECT_EQ(toSystemPath("/tmp/Čaj"), "/tmp/\xC4\x8C" "aj");
    EXPECT_EQ(fromSystemName("\xC4\x8C" "aj"), "Čaj");
    EXPECT_EQ(fromSystemName("\xE2\x88\x91"), std::nullopt);  // '∑' has no Windows-1250 byte
    EXPECT_EQ(fromSystemName("\xFF" "bad"), std::nullopt);     // not UTF-8
}

}  // namespace
