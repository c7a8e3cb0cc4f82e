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
    EXPECT_TRUE(fileExists(joinPath(real, "platform_tests")));

    setProgramFolderForTests("/tmp/zr-test-\x8Aport");
    EXPECT_EQ(programFolder(), "/tmp/zr-test-\x8Aport");
    setProgramFolderForTests("");
    EXPECT_EQ(programFolder(), real);
}

TEST(Paths, JoinAddsExactlyOneSeparator) {
    EXPECT_EQ(joinPath("/a", "b.txt"), "/a/b.txt");
    EXPECT_EQ(joinPath("/a/", "b.txt"), "/a//b.txt");
    EXPECT_EQ(joinPath("", "b"), "/b");
    EXPECT_EQ(joinPath("/a", "\\EMAIL"), "/a/\\EMAIL");
}

TEST(Paths, SystemNamesAreUtf8) {
    EXPECT_EQ(toSystemPath("/tmp/Čaj"), "/tmp/\xC4\x8C" "aj");
    EXPECT_EQ(fromSystemName("\xC4\x8C" "aj"), "Čaj");
    EXPECT_EQ(fromSystemName("\xE2\x88\x91"), std::nullopt);  // '∑' has no Windows-1250 byte
    EXPECT_EQ(fromSystemName("\xFF" "bad"), std::nullopt);     // not UTF-8
}

}  // namespace
