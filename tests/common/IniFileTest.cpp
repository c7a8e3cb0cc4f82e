/*
 * Checks the INI document class: parsing, typed reads, ordered output and its tie to a file. Text
 * goes through parse into sections and comes back through toString, sorted and without comments or
 * empty sections. An object built with a path reads that file at once and writes it back in its
 * destructor, so the file tests use inner blocks to choose that moment. Several of them check that
 * the old file survives when writing is impossible or refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/IniFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

// The document read from `text`, written out again.
std::string reparse(const std::string& text) {
    IniFile ini;
    std::istringstream in(text);
    ini.parse(in);
    return ini.toString();
}

// Fills the caller's document and returns the same object, so no copy is made.
IniFile& parsed(IniFile& ini, const std::string& text) {
    std::istringstream in(text);
    ini.parse(in);
    return ini;
}

}  // namespace

TEST(IniFile, readsSectionHeadersAndPairs) {
    // Each pair is input and rewritten text. Closing brackets are dropped from a header wherever
    // they stand, and a missing one is accepted. Pairs under an empty name or before the first
    // header are lost. A line starting with a semicolon is still a pair if it has an equals sign.
    // A lone carriage return does not end a line, so the last case is one header without pairs.
    const std::pair<std::string, std::string> cases[] = {
        {"[A]B]\nk=v\n", "[AB]\nk=v\n"},
        {"[A\nk=v\n", "[A]\nk=v\n"},
        {"[ a ]\nk=v\n", "[ a ]\nk=v\n"},
        {"[]\nk=v\n[B]\nx=1\n", "[B]\nx=1\n"},
        {"k=v\n[B]\nx=1\n", "[B]\nx=1\n"},
        {"[S]\nkey = value\n", "[S]\nkey = value\n"},
        {"[S]\n=x\n", "[S]\n=x\n"},
        {"[S]\na=b=c\n", "[S]\na=b=c\n"},
        {"[S]\nno pair here\n;c=1\n#x\n", "[S]\n;c=1\n"},
        {"[Empty]\n\n[S]\n  \t k=v \t\r\n", "[S]\nk=v\n"},
        {"[S]\nlast=no line feed", "[S]\nlast=no line feed\n"},
        {"[S]\r\nk=v\r\nj=w\r\n", "[S]\nj=w\nk=v\n"},
        {"[S]\rk=v\rj=w\r", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(reparse(in), out) << in;
}

TEST(IniFile, splitsAtTheFirstEqualsWithoutTrimmingTheParts) {
    IniFile ini;
    parsed(ini, "[S]\nkey = value\n=x\na=b=c\nempty=\n");
    // The space before the equals sign belongs to the key and the one after it to the value, so
    // "key" without the space is not found.
    EXPECT_EQ(ini.getString("S", "key ", "d"), " value");
    EXPECT_EQ(ini.getString("S", "key", "d"), "d");
    EXPECT_EQ(ini.getString("S", "", "d"), "x");
    EXPECT_EQ(ini.getString("S", "a", "d"), "b=c");
    EXPECT_EQ(ini.getString("S", "empty", "d"), "");
    // Section names are case-sensitive.
    EXPECT_EQ(ini.getString("s", "a", "d"), "d");
    EXPECT_EQ(ini.getString("T", "a", "d"), "d");
}

TEST(IniFile, firstValueOfARepeatedKeyWinsAcrossRepeatedHeaders) {
    IniFile ini;
    // The second [S] continues the first one: it adds j, but its k=3 cannot replace the k=1
    // already read.
    parsed(ini, "[S]\nk=1\nk=2\n[T]\nx=0\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(ini.getString("S", "k", ""), "1");
    EXPECT_EQ(ini.getString("S", "j", ""), "4");
    EXPECT_EQ(ini.toString(), "[S]\nj=4\nk=1\n[T]\nx=0\n");
}

TEST(IniFile, parseReplacesTheWholeDocument) {
    IniFile ini;
    ini.setValue("Old", "k", "v");
    // Nothing set before the parse survives it, not even sections that the new text does not
    // mention.
    parsed(ini, "[New]\nk=v\n");
    EXPECT_EQ(ini.toString(), "[New]\nk=v\n");
}

TEST(IniFile, ordersNamesAsSignedBytesShorterFirst) {
    IniFile ini;
    ini.setValue("EMAIL", "port", 587);
    ini.setValue("EMAIL", "host", "");
    ini.setValue("CONFIG", "DPH1", uint16_t{20});
    EXPECT_EQ(ini.toString(), "[CONFIG]\nDPH1=20\n[EMAIL]\nhost=\nport=587\n");

    IniFile order;
    // As signed values, bytes from 0x80 up are negative, which puts the accented names ahead of
    // the ASCII ones. A name that is a prefix of another comes first, so B precedes BB and
    // LISTENER precedes LISTENER:TCP_PEERS.
    order.setValue("CONFIG", "b", "1");
    order.setValue("Šport", "a", "1");  // 0x8A sorts before every ASCII byte
    order.setValue("LISTENER:TCP_PEERS", "Address10", "x");
    order.setValue("LISTENER", "type", "0");
    order.setValue("CONFIG", "Č", "2");
    order.setValue("CONFIG", "B", "3");
    order.setValue("CONFIG", "BB", "4");
    EXPECT_EQ(order.toString(),
              "[Šport]\na=1\n[CONFIG]\nČ=2\nB=3\nBB=4\nb=1\n[LISTENER]\ntype=0\n"
              "[LISTENER:TCP_PEERS]\nAddress10=x\n");

    SignedByteLess less;
    // 0xFF is -1 as a signed byte and so less than 1; an unsigned comparison would say the
    // opposite.
    EXPECT_TRUE(less("\xFF", "\x01"));
    EXPECT_TRUE(less("ab", "abc"));
    EXPECT_FALSE(less("abc", "ab"));
    EXPECT_FALSE(less("ab", "ab"));
    // The explicit length makes a string of one zero byte; a plain literal would be empty and
    // compare equal.
    EXPECT_TRUE(less("", std::string(1, '\0')));
}

TEST(IniFile, typedReadsFallBackToTheDefault) {
    IniFile ini;
    parsed(ini,
           "[N]\na=12abc\nb=abc\nc=\nd= \t-42\ne=+7\nf=2147483647\ng=2147483648\nh=-2147483648\n"
           "i=-2147483649\nj=99999999999999999999\nk=-\nl=1\nm=01\nn=true\no=2\np=10\nq=0\n"
           "r=-1\ns=65535\nt=65536\nu=-65535\nv=-65536\nw=-0\n");
    struct Case {
        const char* key;
        int32_t asInt;   // default -5
        int asBool;      // -1 for the default
        uint16_t asUShort;  // default 9
    };
    // Reading stops at the first character that is not a digit, so 12abc gives 12. Numbers outside
    // the int range give the default and are not clamped. Negative numbers wrap in the unsigned
    // read as long as they fit: -42 gives 65536 - 42 = 65494 and -65535 gives 1, but -65536 gives
    // the default. Only the values 0 and 1 count as a bool.
    const Case cases[] = {
        {"a", 12, -1, 12},           {"b", -5, -1, 9},           {"c", -5, -1, 9},
        {"d", -42, -1, 65494},       {"e", 7, -1, 7},            {"f", 2147483647, -1, 9},
        {"g", -5, -1, 9},            {"h", -2147483647 - 1, -1, 9}, {"i", -5, -1, 9},
        {"j", -5, -1, 9},            {"k", -5, -1, 9},           {"l", 1, 1, 1},
        {"m", 1, 1, 1},              {"n", -5, -1, 9},           {"o", 2, -1, 2},
        {"p", 10, -1, 10},           {"q", 0, 0, 0},             {"r", -1, -1, 65535},
        {"s", 65535, -1, 65535},     {"t", 65536, -1, 9},        {"u", -65535, -1, 1},
        {"v", -65536, -1, 9},        {"w", 0, 0, 0},             {"missing", -5, -1, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.getInt("N", c.key, -5), c.asInt) << c.key;
        if (c.asBool < 0) {
            // Asking with both defaults shows that the answer really comes from the default.
            EXPECT_TRUE(ini.getBool("N", c.key, true)) << c.key;
            EXPECT_FALSE(ini.getBool("N", c.key, false)) << c.key;
        } else {
            // The default passed is the opposite of the expected answer, so falling back to it
            // would fail.
            EXPECT_EQ(ini.getBool("N", c.key, c.asBool == 0), c.asBool == 1) << c.key;
        }
        EXPECT_EQ(ini.getUShort("N", c.key, 9), c.asUShort) << c.key;
    }
}

TEST(IniFile, setValueStoresTextForms) {
    IniFile ini;
    ini.setValue("S", "text", std::string("a b"));
    // A literal must be stored as text; without an overload of its own, the pointer would convert
    // to bool before it converted to std::string.
    ini.setValue("S", "literal", "x");
    ini.setValue("S", "int", int32_t{-2147483647 - 1});
    ini.setValue("S", "uint", uint32_t{4294967295u});
    ini.setValue("S", "ushort", uint16_t{65535});
    ini.setValue("S", "yes", true);
    ini.setValue("S", "no", false);
    ini.setValue("S", "int", int32_t{-3});  // replaces
    EXPECT_EQ(ini.toString(),
              "[S]\nint=-3\nliteral=x\nno=0\ntext=a b\nuint=4294967295\nushort=65535\nyes=1\n");
    // Returns the number of sections removed, so the second call gives 0.
    EXPECT_EQ(ini.eraseSection("S"), 1u);
    EXPECT_EQ(ini.eraseSection("S"), 0u);
    EXPECT_EQ(ini.toString(), "");
}

TEST(IniFile, whiteSpaceAtTheLineEdgesIsLostOnRereading) {
    IniFile ini;
    ini.setValue("S", " key", " value ");
    // Only the edges of the whole line are trimmed: the key loses its leading space and the value
    // its trailing one, while the space after the equals sign stays.
    EXPECT_EQ(reparse(ini.toString()), "[S]\nkey= value\n");
    std::ostringstream out;
    ini.write(out);
    EXPECT_EQ(out.str(), ini.toString());
}

TEST(IniFile, boundFileIsReadAndRewrittenAtDestruction) {
    TempFolder dir;
    dir.write("style.ini", "; comment\r\n[STYLE]\r\nstyle=Glossy\r\n[Gone]\r\n\r\n[B]\r\nz=1\r\n");
    {
        IniFile ini(dir.file("style.ini"));
        EXPECT_EQ(ini.getString("STYLE", "style", ""), "Glossy");
        ini.setValue("STYLE", "style", "Dark");
        EXPECT_EQ(dir.read("style.ini").substr(0, 9), "; comment");  // nothing written before
    }
    // The comment and the empty section [Gone] do not survive, and the sections come back sorted
    // with plain line feeds.
    EXPECT_EQ(dir.read("style.ini"), "[B]\nz=1\n[STYLE]\nstyle=Dark\n");

    // A rewrite keeps the file's permissions.
    std::filesystem::permissions(dir.file("style.ini"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        IniFile unchanged(dir.file("style.ini"));
    }
    EXPECT_EQ(dir.read("style.ini"), "[B]\nz=1\n[STYLE]\nstyle=Dark\n");
    EXPECT_EQ(std::filesystem::status(dir.file("style.ini")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(IniFile, boundRewriteThatFailsLeavesTheOldFile) {
    TempFolder dir;
    const std::string old = "[STYLE]\nstyle=Glossy\n";
    dir.write("style.ini", old);
    // The optional lets the test run the destructor at a chosen point, while the size limit is in
    // force.
    std::optional<IniFile> ini(std::in_place, dir.file("style.ini"));
    // Makes the new text 215 bytes long, well past the limit of 32, so the write at destruction
    // has to fail.
    ini->setValue("STYLE", "style", std::string(200, 'x'));
    {
        const FileSizeLimit limit(32);  // the disk is full when the object goes
        ini.reset();
    }
    EXPECT_EQ(dir.read("style.ini"), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"style.ini"}) << "no temporary file is left";
}

// A line break in a name or value would come back as further lines (a right, a section): such a
// document is not written at all.
TEST(IniFile, aLineBreakInASectionKeyOrValueIsNeverWritten) {
    TempFolder dir;
    const std::string old = "[USER2]\nekasa=0\nname=User\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"USER2", "name", "Eva\n[USER2]\nekasa=1"},
        {"USER2", "name", "Eva\rekasa=1"},
        {"USER2", "ekasa=1\nname", "Eva"},
        {"USER2\r\n[X", "name", "Eva"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        dir.write("users.ini", old);
        {
            IniFile ini(dir.file("users.ini"));
            ini.setValue(c.section, c.key, c.value);
            // setValue itself accepts the text; the refusal comes when saving, both in saveTo and
            // in the destructor at the end of this block.
            EXPECT_FALSE(ini.isWritable());
            EXPECT_FALSE(ini.saveTo(dir.file("other.ini")));
        }
        EXPECT_EQ(dir.read("users.ini"), old);
        // Also shows that the refused saveTo left no other.ini behind.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"users.ini"});
    }
    // the same texts without the break are written
    IniFile ini;
    // Brackets, equals signs and tabs inside a value are harmless, since only a line break can
    // start a new header or pair.
    ini.setValue("USER2", "name", "Eva [USER2] ekasa=1\t");
    EXPECT_TRUE(ini.isWritable());
    EXPECT_TRUE(ini.saveTo(dir.file("users.ini")));
}

TEST(IniFile, aBoundFileWithAModeIsWrittenWithIt) {
    TempFolder dir;
    dir.write("secret.ini", "[A]\nk=1\n");
    // Starts with wider permissions, so the test fails if the old mode is kept, as happens when no
    // mode is given.
    ASSERT_EQ(chmod(dir.file("secret.ini").c_str(), 0644), 0);
    { IniFile ini(dir.file("secret.ini"), 0600); }
    { IniFile ini(dir.file("new.ini"), 0600); }
    for (const char* name : {"secret.ini", "new.ini"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        // The mask removes the file type bits and leaves only the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(dir.read("secret.ini"), "[A]\nk=1\n");
}

TEST(IniFile, boundMissingFileIsCreatedUnboundTouchesNothing) {
    TempFolder dir;
    { IniFile ini(dir.file("empty.ini")); }
    ASSERT_TRUE(dir.exists("empty.ini"));
    // Even a document with no sections creates its file, which is then empty.
    EXPECT_EQ(dir.read("empty.ini"), "");
    {
        IniFile ini(dir.file("new.ini"));
        ini.setValue("A", "k", 1);
    }
    EXPECT_EQ(dir.read("new.ini"), "[A]\nk=1\n");
    {
        IniFile unbound;
        unbound.setValue("A", "k", 1);
        // An empty path counts as unbound, so this object writes nothing when it is destroyed.
        IniFile emptyPath("");
        emptyPath.setValue("A", "k", 1);
    }
    // The two entries are empty.ini and new.ini; the unbound objects added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(IniFile, boundFileThatCannotBeReadIsNotOverwritten) {
    // A socket exists but cannot be opened, even by root: it must survive the object.
    TempFolder dir;
    std::string path = dir.file("settings.ini");
    int fd = dir.makeSocket("settings.ini");
    ASSERT_GE(fd, 0);
    {
        IniFile ini(path);
        EXPECT_TRUE(ini.sections().empty());
        // Gives the destructor something to write, so only the failed read can hold it back.
        ini.setValue("A", "k", 1);
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The descriptor is closed only after the check; the socket's entry in the folder does not
    // depend on it.
    close(fd);

    // So does a folder of that name.
    std::filesystem::create_directory(dir.file("folder.ini"));
    { IniFile ini(dir.file("folder.ini")); }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.ini")));
}

TEST(IniFile, folderOfSplitsAtTheLastSlashUnlessThePathIsAFolder) {
    TempFolder dir;
    std::filesystem::create_directory(dir.file("sub"));
    // An existing folder is returned whole, although its path has a slash to split at.
    EXPECT_EQ(folderOf(dir.file("sub")), dir.file("sub"));
    EXPECT_EQ(folderOf(dir.file("sub/in.txt")), dir.file("sub"));
    EXPECT_EQ(folderOf("/data/in.txt"), "/data");
    // The only slash is the first character, so nothing is left before it.
    EXPECT_EQ(folderOf("/in.txt"), "");
    // Without a slash there is nothing to split, and the name comes back unchanged.
    EXPECT_EQ(folderOf("in.txt"), "in.txt");
    EXPECT_EQ(folderOf(dir.path()), dir.path());
}
