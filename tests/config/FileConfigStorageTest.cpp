/*
 * Checks how FileConfigStorage turns config.ini and the text files beside it into an AppConfig and
 * back again. Tests put a config.ini into the fixture's folder or leave it out, load it, change
 * the configuration, save it and compare the folder's contents. Two visitors go through
 * configKeys::forEach: one gives members values unlike their defaults, the other records them, so
 * a round trip can be compared key by key. A storage object keeps the document it loaded, so some
 * tests reuse one object on purpose, while others build a new one to make sure the values come
 * from disk.
 */
#include "config/FileConfigStorage.h"

#include "config/BuildSettings.h"
#include "config/ConfigKeys.h"
#include "config/PasswordScramble.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// through the folder member of the next.
class FileConfigStorageTest : public ::testing::Test {
protected:
    std::string configPath() const { return folder.file("config.ini"); }

    /// Loads `text` as "config.ini" into a fresh configuration.
    AppConfig loadFrom(const std::string& text)
    {
        // Writes before the storage is built and leaves the file in place, so a test can load the
        // same text again through a storage of its own when it also wants to save.
        folder.write("config.ini", text);
        AppConfig config;
        FileConfigStorage storage(configPath());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would
        // not compile in a function that returns a configuration.
        EXPECT_TRUE(storage.load(config));
        return config;
    }

    // Gives the text after "key=" within one section, and an empty text when the section or the
    // key is absent. An absent key and a key with an empty value therefore look the same to the
    // caller.
    std::string lineOf(const std::string& text, const std::string& section, const std::string& key) const
    {
        // The closing bracket and line break belong to the search, so "LISTENER" does not stop at
        // "[LISTENER:TCP_PEERS]".
        const std::size_t start = text.find("[" + section + "]\n");
        if (start == std::string::npos)
            return {};
        // In the last section no further header is found and end is npos; no position is greater
        // than that, so the check below lets the key through.
        const std::size_t end = text.find("\n[", start + 1);
        // The search begins at the header, whose own line break serves as the one before the first
        // key. The leading break also keeps a key from matching the tail of a longer one.
        const std::size_t at = text.find("\n" + key + "=", start);
        if (at == std::string::npos || at > end)
            return {};
        // Skips the line break, the key and the '='. For "test" that is 4 + 2 = 6 characters past
        // the match.
        const std::size_t valueStart = at + key.size() + 2;
        // Without a closing line break find gives npos; the count is then far too large and substr
        // cuts it at the end of the text.
        return text.substr(valueStart, text.find('\n', valueStart) - valueStart);
    }

    ProgramFolder folder;
};

// The returned false reports the missing file; the configuration is filled with defaults all the
// same, and the lines below check them value by value.
TEST_F(FileConfigStorageTest, MissingFileGivesEveryDefault)
{
    AppConfig config;
    // A fresh object might hold the expected address already. With another one put in first, the
    // getAddress() check further down cannot pass merely because load left the member alone.
    config.tcpListener.address = "10.1.1.1";
    FileConfigStorage storage(configPath());
    EXPECT_FALSE(storage.load(config));

    const std::string& dir = folder.path();
    EXPECT_FALSE(config.testMode);
    EXPECT_FALSE(config.debug);
    EXPECT_FALSE(config.accessControl);
    EXPECT_FALSE(config.deleteControl);
    EXPECT_FALSE(config.timeSynch);
    EXPECT_FALSE(config.billCopy);
    EXPECT_FALSE(config.billDelete);
    EXPECT_FALSE(config.billRelease);
    EXPECT_FALSE(config.saveToJournal);
    EXPECT_TRUE(config.deleteInfo);
    EXPECT_FALSE(config.folder);
    EXPECT_TRUE(config.showErrors);
    EXPECT_FALSE(config.useFileLog);
    EXPECT_FALSE(config.useDeas);
    EXPECT_FALSE(config.useSkuba);
    EXPECT_FALSE(config.useMsg);
    EXPECT_FALSE(config.current);
    EXPECT_FALSE(config.calcSum);
    EXPECT_TRUE(config.storeXml);
    EXPECT_TRUE(config.storeSales);
    EXPECT_FALSE(config.round);
    EXPECT_EQ(config.appDelay, 300);
    EXPECT_EQ(config.appPriority, 0);
    EXPECT_EQ(config.lang, "SK");

    EXPECT_EQ(config.serviceMsg, "2029-01-01");
    EXPECT_EQ(config.sumStr, "SUMA:");
    EXPECT_EQ(config.footer, "");
    EXPECT_EQ(config.header, "");
    EXPECT_EQ(config.identHeader, "");
    EXPECT_EQ(config.outWidth, 40);
    EXPECT_EQ(config.sumOutWidth, 32);
    const std::array<std::string, 9> tenders{
        "Uhradené:", "Platobná karta:", "Stravné lístky:", "Šeky:", "Platba faktúr:", "", "", "", "Hotovosť:"};
    EXPECT_EQ(config.tenders, tenders);
    // In Windows-1250 the letter Š is the single byte 0x8A, while UTF-8 would begin it with 0xC5.
    // Comparing literals with each other would not notice a wrong encoding of this source; this
    // byte does.
    EXPECT_EQ(config.tenders[3][0], '\x8A') << "texts are Windows-1250";

    EXPECT_EQ(config.responseTimeout, 2000);
    EXPECT_FALSE(config.exception);
    EXPECT_FALSE(config.offlineMessage);
    EXPECT_TRUE(config.test);
    // The default is kept in its scrambled form, while the configuration holds the plain text.
    EXPECT_EQ(config.eetPassword, unscramblePassword(buildSettings::defaultEetPassword));
    // unscramblePassword gives an empty text for input it cannot decode, so the comparison above
    // would also hold for a broken default. This line rules that out.
    EXPECT_FALSE(config.eetPassword.empty());
    EXPECT_EQ(config.serverPath, buildSettings::ekasaServerUrl);
    EXPECT_EQ(config.serverTestPath, buildSettings::ekasaTestServerUrl);

    const char* names[3] = {"Admin", "Manager", "User"};
    for (int n = 0; n < 3; ++n) {
        const AppConfig::User& user = config.users[n];
        // Users 0 and 1 start with every right, user 2 with none.
        const bool all = n < 2;
        EXPECT_EQ(user.name, names[n]);
        EXPECT_EQ(user.pass, buildSettings::defaultUserDigests[n]);
        // A SHA-256 digest has 32 bytes, and Base64 turns them into (32 + 2) / 3 * 4 = 44
        // characters.
        EXPECT_EQ(user.pass.size(), 44u);
        const AppConfig::User::Rights& r = user.rights;
        for (bool right : {r.listener, r.connection, r.ekasa, r.dph, r.email, r.round, r.users, r.expert, r.lx5200})
            EXPECT_EQ(right, all) << "user " << n;
    }

    EXPECT_EQ(config.paths.infoPath, dir);
    EXPECT_EQ(config.paths.outPath, dir + "/zurnal.txt");
    EXPECT_EQ(config.paths.debugPath, dir);
    EXPECT_EQ(config.paths.errPath, dir);
    EXPECT_EQ(config.paths.inputPath, dir + "/blocek.txt");
    EXPECT_EQ(config.extProg, (std::array<std::string, 3>{}));

    EXPECT_EQ(config.printerSequences.drawer, "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80");
    EXPECT_EQ(config.printerSequences.init, "0x1B,0x74,0x12,0x0D");
    EXPECT_EQ(config.printerSequences.highFont, "0x1B,0x45,0x01");
    EXPECT_EQ(config.printerSequences.normalFont, "0x1B,0x45,0x00");
    EXPECT_EQ(config.printerSequences.boldFont, "0x1B,0x45,0x01");

    EXPECT_EQ(config.listenerType, 0);
    EXPECT_EQ(config.tcpListener.getAddress(), "127.0.0.1");
    EXPECT_EQ(config.tcpListener.getPort(), 12000);
    EXPECT_FALSE(config.tcpListener.isFiltering());
    EXPECT_EQ(config.tcpListener.getDisconnectTime(), 300);
    EXPECT_EQ(config.tcpListener.getReadTimeout(), 2000);
    EXPECT_TRUE(config.tcpListener.welcome);
    EXPECT_TRUE(config.tcpListener.getPeers().empty());
    EXPECT_EQ(config.timerListener.interval, 200);
    EXPECT_EQ(config.timerListener.prefix, "");

    EXPECT_FALSE(config.useMessages);
    EXPECT_EQ(config.idMessage, "LX6200");
    EXPECT_EQ(config.idApp, "LX6200S");
    EXPECT_EQ(config.emailHost, "");
    EXPECT_EQ(config.emailPort, 587);
    EXPECT_EQ(config.emailUser, "");
    EXPECT_EQ(config.emailPass, "");
    EXPECT_EQ(config.emailTimeout, 5000);
    EXPECT_EQ(config.emailCaFile, "");
    EXPECT_EQ(config.dphRates, (std::array<uint16_t, 5>{20, 10, 0, 0, 0}));
}

// Compares the complete file, so a key that is added, dropped, renamed or moved shows up here.
TEST_F(FileConfigStorageTest, SavedDefaultsGiveTheWholeFileOwnerOnly)
{
    AppConfig config;
    FileConfigStorage storage(configPath());
    // There is no file yet, so the result is false and is not checked; the call is needed to fill
    // the configuration with its defaults.
    storage.load(config);
    ASSERT_TRUE(storage.save(config));

    std::string text = folder.read("config.ini");
    // The scrambled password differs from save to save; check it, then compare the rest.
    const std::string stored = lineOf(text, "EET", "password");
    EXPECT_EQ(unscramblePassword(stored), config.eetPassword);
    // The 9 covers "password=", so the name and the scrambled value are replaced together by a
    // fixed text.
    text.replace(text.find("password=" + stored), stored.size() + 9, "password=*");

    const std::string& dir = folder.path();
    // Sections and keys stand in byte order, not in the order of the settings: "storeSales" comes
    // before "storeXml" because 'S' sorts before 'X'. The defaults of serviceMsg, serverPath and
    // serverTestPath have no line, since those keys are not written.
    std::string expected =
        "[CONFIG]\nDPH1=20\nDPH2=10\nDPH3=0\nDPH4=0\nDPH5=0\n"
        "[EET]\nexception=0\nofflineMessage=0\npassword=*\nresponseTimeout=2000\ntest=1\n"
        "[ELX5200]\noutWidth=40\nsumOutWidth=32\nsumStr=SUMA:\n"
        "tender0=Uhradené:\ntender1=Platobná karta:\ntender2=Stravné lístky:\ntender3=Šeky:\n"
        "tender4=Platba faktúr:\ntender5=\ntender6=\ntender7=\ntender8=Hotovosť:\n"
        "[EMAIL]\ncaFile=\nhost=\npass=\nport=587\ntimeout=5000\nuser=\n"
        "[GENERAL]\naccessControl=0\nappDelay=300\nappPriority=0\nbillCopy=0\nbillDelete=0\nbillRelease=0\n"
        "calcSum=0\ncurrent=0\ndebug=0\ndeleteControl=0\ndeleteInfo=1\nfolder=0\nlang=SK\nround=0\n"
        "saveToJournal=0\nshowErrors=1\nstoreSales=1\nstoreXml=1\ntestMode=0\ntimeSynch=0\nuseDeas=0\n"
        "useFileLog=0\nuseMsg=0\nuseSkuba=0\n"
        "[LISTENER]\ninterval=200\nprefix=\ntcpDisconnectTime=300\ntcpFiltering=0\ntcpPort=12000\n"
        "tcpReadTimeout=2000\ntcpWelcomeMsg=1\ntype=0\n"
        "[MESSAGES]\nidApp=LX6200S\nidMessage=LX6200\nuse=0\n"
        "[PATHS]\ndebugPath=" + dir + "\nerrPath=" + dir + "\ninfoPath=" + dir + "\ninputPath=" + dir +
        "/blocek.txt\noutPath=" + dir + "/zurnal.txt\n"
        "[PRINTER:SEQ]\nboldFont=0x1B,0x45,0x01\ndrawer=0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80\n"
        "highFont=0x1B,0x45,0x01\ninit=0x1B,0x74,0x12,0x0D\nnormalFont=0x1B,0x45,0x00\n";
    const char* names[3] = {"Admin", "Manager", "User"};
    for (int n = 0; n < 3; ++n) {
        const std::string flag = n < 2 ? "1" : "0";
        // The rights are mixed with name and pass because the keys of a user section are sorted as
        // well.
        expected += "[USER" + std::to_string(n) + "]\nconnection=" + flag + "\ndph=" + flag + "\nekasa=" + flag +
                    "\nemail=" + flag + "\nexpert=" + flag + "\nlistener=" + flag + "\nlx5200=" + flag +
                    "\nname=" + names[n] + "\npass=" + buildSettings::defaultUserDigests[n] + "\nround=" + flag +
                    "\nusers=" + flag + "\n";
    }
    EXPECT_EQ(text, expected);

    // No text file is written for texts too short to keep.
    EXPECT_FALSE(folder.exists("footer"));
    EXPECT_FALSE(folder.exists("header"));
    EXPECT_FALSE(folder.exists("identHeader"));

    struct stat info {};
    ASSERT_EQ(stat(configPath().c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries; 0600 leaves reading and
    // writing to the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileConfigStorageTest, SaveMakesAnOldReadableFileOwnerOnly)
{
    folder.write("config.ini", "[GENERAL]\nlang=CZ\n");
    // The mode is set explicitly, since the one the file was created with depends on the umask of
    // the process running the tests.
    ASSERT_EQ(chmod(configPath().c_str(), 0644), 0);
    AppConfig config;
    FileConfigStorage storage(configPath());
    ASSERT_TRUE(storage.load(config));
    ASSERT_TRUE(storage.save(config));
    struct stat info {};
    ASSERT_EQ(stat(configPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A language unlike the default "SK" shows that the file was rewritten with its contents and
    // did not just change its mode.
    EXPECT_EQ(lineOf(folder.read("config.ini"), "GENERAL", "lang"), "CZ");
}

// Gives every member a value other than its default: texts with a leading blank, '=' and
// Windows-1250 letters, numbers that differ from key to key.
class ChangeEveryValue {
public:
    // type_identity_t takes the default out of template deduction. T comes from the member alone,
    // and a default of another type, such as a literal for a std::string member, is converted.
    template <class T>
    void value(const configKeys::Key& key, T& member, const std::type_identity_t<T>& defaultValue)
    {
        member = changed(key, defaultValue);
    }
    // Counts down from the cap so that the value is not cut back at the next load. With a cap of
    // 80 and next at 3 the member becomes 77.
    void capped(const configKeys::Key&, uint16_t& member, uint16_t, uint16_t highest)
    {
        member = static_cast<uint16_t>(highest - next++);
    }
    // Mixes a Windows-1250 letter, the bytes 0xFF and 0x01 and an '='. The word at the end lets
    // the round trip search the file for a password that was stored as typed.
    void password(const configKeys::Key& key, std::string& member, const std::string&)
    {
        member = "tajné\xFF\x01" + key.name + "=heslo";
    }
    // The getter is left unnamed because setting the value does not need it; its place keeps the
    // signature the same as that of the recording visitor.
    template <class Object, class T>
    void property(const configKeys::Key& key, Object& object, T (Object::*)() const, void (Object::*set)(T),
                  const std::type_identity_t<T>& defaultValue)
    {
        (object.*set)(changed(key, defaultValue));
    }

private:
    // Derives a value that differs from the default. The text "SK" for the key lang becomes "
    // SK=žlang"; the number 300 with next at 1 becomes 293. An unsigned 16-bit default of 0 wraps
    // around to 65529, which still differs.
    template <class T>
    T changed(const configKeys::Key& key, const T& defaultValue)
    {
        // bool has to be tested first, because is_integral_v holds for it too and the subtraction
        // would then be applied to a flag.
        if constexpr (std::is_same_v<T, bool>)
            return !defaultValue;
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(defaultValue - 7 * next++);
        else
            return " " + defaultValue + "=ž" + key.name;
    }

    // Starts at 1, since a factor of 0 would leave the first number at its default. It grows with
    // each number, so two keys that share a default get different values and a mix-up between them
    // is noticed.
    int next = 1;
};

// Every member as text, with its default, in the order of the keys.
class RecordEveryValue {
public:
    // Both values are held as text so that flags, numbers and strings fit into one list and
    // compare in the same way.
    struct Entry {
        configKeys::Key key;
        std::string value;
        std::string defaultValue;
    };

    template <class T>
    void value(const configKeys::Key& key, const T& member, const std::type_identity_t<T>& defaultValue)
    {
        entries.push_back({key, ::testing::PrintToString(member), ::testing::PrintToString(defaultValue)});
    }
    // The cap plays no part in recording, so the entry is made like that of a plain value.
    void capped(const configKeys::Key& key, uint16_t member, uint16_t defaultValue, uint16_t)
    {
        value(key, member, defaultValue);
    }
    // The default arrives scrambled while the member is plain, so it is unscrambled first;
    // otherwise the two could not be compared.
    void password(const configKeys::Key& key, const std::string& member, const std::string& storedDefault)
    {
        value(key, member, unscramblePassword(storedDefault));
    }
    // Reads through the getter, the counterpart of the setter that ChangeEveryValue uses.
    template <class Object, class T>
    void property(const configKeys::Key& key, const Object& object, T (Object::*get)() const, void (Object::*)(T),
                  const std::type_identity_t<T>& defaultValue)
    {
        value(key, (object.*get)(), defaultValue);
    }

    std::vector<Entry> entries;
};

// Every key, set to something other than its default, comes back from the file, save for the
// keys that go one way only: those come back as their default.
TEST_F(FileConfigStorageTest, SaveAndLoadRoundTrip)
{
    AppConfig out;
    // Loading without a file gives a complete set of defaults to start from; the result is false
    // and is ignored.
    FileConfigStorage(configPath()).load(out);
    ChangeEveryValue change;
    configKeys::forEach(out, change, folder.path());
    // The text files have a table of their own and are not reached through forEach. The "\r\n"
    // inside would reveal a translation of line ends on the way to disk or back.
    for (const configKeys::TextFile& file : configKeys::textFiles)
        out.*file.member = std::string("Ďakujeme\r\nza nákup: ") + file.name;
    // One peer of each kind, so that the flag has to travel along with the address.
    out.tcpListener.addPeer("192.168.1.20", true);
    out.tcpListener.addPeer("192.168.1.3", false);
    ASSERT_TRUE(FileConfigStorage(configPath()).save(out));

    // A new configuration and a new storage, so nothing left in memory can stand in for a value
    // missing from the file.
    AppConfig in;
    ASSERT_TRUE(FileConfigStorage(configPath()).load(in));
    RecordEveryValue sent;
    RecordEveryValue back;
    // Both recorders walk the same keys in the same order, so entry n of one belongs to the same
    // key as entry n of the other.
    configKeys::forEach(out, sent, folder.path());
    configKeys::forEach(in, back, folder.path());
    // ASSERT, because the loop below uses the index of one list in the other.
    ASSERT_EQ(back.entries.size(), sent.entries.size());
    const std::string text = folder.read("config.ini");
    for (std::size_t n = 0; n < sent.entries.size(); ++n) {
        const RecordEveryValue::Entry& e = sent.entries[n];
        const bool both = e.key.stored == configKeys::Stored::readAndWritten;
        // Checks the test itself: a value equal to its default would come back correctly even if
        // it had not been stored.
        EXPECT_NE(e.value, e.defaultValue) << e.key.section << "/" << e.key.name;
        // A key that is read but not written finds nothing in the file, and one that is written
        // but not read is passed over; both end at the default.
        EXPECT_EQ(back.entries[n].value, both ? e.value : e.defaultValue) << e.key.section << "/" << e.key.name;
        // A non-empty value serves as proof that the line exists. This works because the changed
        // values are not empty: flags are "0" or "1" and texts begin with a blank.
        EXPECT_EQ(!lineOf(text, e.key.section, e.key.name).empty(), e.key.stored != configKeys::Stored::readOnly)
            << e.key.section << "/" << e.key.name;
    }
    for (const configKeys::TextFile& file : configKeys::textFiles) {
        EXPECT_EQ(in.*file.member, out.*file.member) << file.name;
        EXPECT_EQ(folder.read(file.name), out.*file.member) << "text files hold the text byte for byte";
    }
    EXPECT_EQ(in.tcpListener.getPeers(), out.tcpListener.getPeers());

    // Passwords never stand in the file as typed.
    EXPECT_EQ(text.find("heslo"), std::string::npos);
}

// The file format itself: each key is read into its setting and written back from it.
TEST_F(FileConfigStorageTest, AFileWithEveryKeyChangedIsWrittenBackAsItWasRead)
{
    // The lines stand in the order a save writes them, as the whole text is compared at the end. "
    // Spolu=" needs its leading blank and its '=' kept, and 80 is the highest rate that is not cut
    // back. '*' marks the two passwords and '@' the two folders, which are filled in below.
    const std::string written =
        "[CONFIG]\nDPH1=23\nDPH2=19\nDPH3=5\nDPH4=80\nDPH5=1\n"
        "[EET]\nexception=1\nofflineMessage=1\npassword=*\nresponseTimeout=1500\ntest=0\n"
        "[ELX5200]\noutWidth=-3\nsumOutWidth=48\nsumStr= Spolu=\n"
        "tender0=\ntender1=Karta:\ntender2=Lístky:\ntender3=Šek:\n"
        "tender4=Faktúry:\ntender5=Kupón:\ntender6=Bod:\ntender7=Dar:\ntender8=Hotovo:\n"
        "[EMAIL]\ncaFile=\nhost=smtp.example.sk\npass=*\nport=465\ntimeout=9000\nuser=pokladna@example.sk\n"
        "[GENERAL]\naccessControl=1\nappDelay=-5\nappPriority=2\nbillCopy=1\nbillDelete=1\nbillRelease=1\n"
        "calcSum=1\ncurrent=1\ndebug=1\ndeleteControl=1\ndeleteInfo=0\nfolder=1\nlang=CZ\nround=1\n"
        "saveToJournal=1\nshowErrors=0\nstoreSales=0\nstoreXml=0\ntestMode=1\ntimeSynch=1\nuseDeas=1\n"
        "useFileLog=1\nuseMsg=1\nuseSkuba=1\n"
        "[LISTENER]\ninterval=1000\nprefix=bl\ntcpDisconnectTime=60\ntcpFiltering=1\ntcpPort=9100\n"
        "tcpReadTimeout=500\ntcpWelcomeMsg=0\ntype=1\n"
        "[LISTENER:TCP_PEERS]\nAddress0=192.168.1.20\nAddress1=192.168.1.3\nAllowed0=1\nAllowed1=0\n"
        "[MESSAGES]\nidApp=APP\nidMessage=MSG\nuse=1\n"
        "[PATHS]\ndebugPath=@\nerrPath=@\ninfoPath=/var/zr/info\ninputPath=/var/zr/in/blok.txt\n"
        "outPath=/var/zr/žurnál.txt\n"
        "[PRINTER:SEQ]\nboldFont=0x1B,0x47,0x01\ndrawer=0x1B,0x70\nhighFont=0x1D,0x21,0x11\ninit=\n"
        "normalFont=0x1D,0x21,0x00\n"
        "[USER0]\nconnection=0\ndph=1\nekasa=0\nemail=1\nexpert=0\nlistener=1\nlx5200=0\nname=Šéf\n"
        "pass=n4bdFNBjbQm7B8ZhJAChmnVKu0/Jo/LxaEzzE0tbeTo=\nround=1\nusers=0\n"
        "[USER1]\nconnection=1\ndph=0\nekasa=1\nemail=0\nexpert=1\nlistener=0\nlx5200=1\nname=Zástupca\n"
        "pass=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\nround=0\nusers=1\n"
        "[USER2]\nconnection=1\ndph=1\nekasa=1\nemail=1\nexpert=1\nlistener=1\nlx5200=1\nname=Pokladník\n"
        "pass=LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=\nround=1\nusers=1\n";
    // Written-only keys are not read: the program folder comes back whatever the file says.
    auto withFolders = [&](const std::string& debugAndErr) {
        std::string text = written;
        // Replaces the one character after the '='. The loop ends because a filled-in line no
        // longer matches, and the '@' of the e-mail user is not touched, as it does not stand
        // alone after an '='.
        for (std::size_t at; (at = text.find("=@\n")) != std::string::npos;)
            text.replace(at + 1, 1, debugAndErr);
        return text;
    };
    auto withPasswords = [](std::string text, const std::string& eet, const std::string& email) {
        // The counts 10 and 6 are the lengths of the searched texts, marker included. "pass=*"
        // cannot hit the password line, where "pass" is followed by "word".
        text.replace(text.find("password=*"), 10, "password=" + eet);
        text.replace(text.find("pass=*"), 6, "pass=" + email);
        return text;
    };
    folder.write("config.ini", withPasswords(withFolders("/elsewhere"), scramblePassword("tajné heslo"),
                                             scramblePassword("p@ss=word")));
    AppConfig config;
    ASSERT_TRUE(FileConfigStorage(configPath()).load(config));
    // This second storage has loaded nothing, so what stands in copy.ini comes from the
    // configuration and not from a remembered document.
    ASSERT_TRUE(FileConfigStorage(folder.file("copy.ini")).save(config));

    std::string text = folder.read("copy.ini");
    // Scrambling gives a different text at each save. The stored forms are therefore taken from
    // the copy, checked by unscrambling and then put into the expected text.
    const std::string eet = lineOf(text, "EET", "password");
    const std::string email = lineOf(text, "EMAIL", "pass");
    EXPECT_EQ(unscramblePassword(eet), "tajné heslo");
    EXPECT_EQ(unscramblePassword(email), "p@ss=word");
    // The file read said "/elsewhere" for debugPath and errPath; the copy has to name the program
    // folder.
    EXPECT_EQ(text, withPasswords(withFolders(folder.path()), eet, email));
}

TEST_F(FileConfigStorageTest, ValuesThatDoNotReadTakeTheirDefault)
{
    const AppConfig config = loadFrom(
        "[CONFIG]\nDPH1=95\nDPH2=-1\nDPH3=abc\nDPH4=20\nDPH5=80\n"
        "[GENERAL]\ntestMode=yes\ndebug=2\nshowErrors=0\ndeleteInfo=01\nlang=\nappDelay=12abc\n"
        "[ELX5200]\noutWidth=70000\nsumOutWidth=x\ntender0=\n"
        "[LISTENER]\ntcpPort=99999999999\ntcpWelcomeMsg=true\n");
    // 95 is cut to 80, and -1 ends at the cap too, as 65535, its value in 16 unsigned bits, would.
    // "abc" takes the default 0, while 20 and 80 lie within the range and stay.
    EXPECT_EQ(config.dphRates, (std::array<uint16_t, 5>{80, 80, 0, 20, 80}));
    EXPECT_FALSE(config.testMode);
    // The text was "2", so a number other than zero is not enough to switch a flag on.
    EXPECT_FALSE(config.debug);
    EXPECT_FALSE(config.showErrors);
    EXPECT_TRUE(config.deleteInfo);
    EXPECT_EQ(config.lang, "") << "a present empty text is not replaced by the default";
    // The leading digits of "12abc" count. The "x" given for sumOutWidth has none and takes the
    // default 32.
    EXPECT_EQ(config.appDelay, 12);
    EXPECT_EQ(config.outWidth, 4464) << "the low 16 bits of 70000";
    EXPECT_EQ(config.sumOutWidth, 32);
    // A tender that is present but empty stays empty, while the next one, missing from the file,
    // gets its default text.
    EXPECT_EQ(config.tenders[0], "");
    EXPECT_EQ(config.tenders[1], "Platobná karta:");
    // 99999999999 does not fit into 32 bits and falls back to the default port, unlike 70000
    // above, of which the low 16 bits are kept.
    EXPECT_EQ(config.tcpListener.getPort(), 12000);
    EXPECT_TRUE(config.tcpListener.welcome);
}

TEST_F(FileConfigStorageTest, FileOnlyKeysAreIgnoredOrKept)
{
    const AppConfig loaded = loadFrom(
        "[PATHS]\ndebugPath=/elsewhere\nerrPath=/elsewhere\n"
        "[EXT_PROG]\n0=/usr/bin/calc\n2=/usr/bin/notes\n"
        "[ELX5200]\nserviceMsg=2030-05-05\n"
        "[EET]\nserverPath=https://a.example/x\n"
        "[FOO]\nbar=baz\n;note=kept\n");
    EXPECT_EQ(loaded.paths.debugPath, folder.path());
    EXPECT_EQ(loaded.paths.errPath, folder.path());
    // The key is the index of the program, so the missing "1" leaves an empty slot in the middle
    // and does not move the third entry up.
    EXPECT_EQ(loaded.extProg, (std::array<std::string, 3>{"/usr/bin/calc", "", "/usr/bin/notes"}));
    EXPECT_EQ(loaded.serviceMsg, "2030-05-05");
    EXPECT_EQ(loaded.serverPath, "https://a.example/x");
    EXPECT_EQ(loaded.serverTestPath, buildSettings::ekasaTestServerUrl);

    // Loads the file again because loadFrom keeps its storage to itself, and the save below needs
    // one that remembers the unknown lines.
    AppConfig config;
    FileConfigStorage storage(configPath());
    ASSERT_TRUE(storage.load(config));
    // These two settings are read from the file but not written, so the changes made here must not
    // reach it.
    config.extProg[1] = "/bin/changed";
    config.serviceMsg = "changed";
    ASSERT_TRUE(storage.save(config));
    const std::string text = folder.read("config.ini");
    // The unknown section survives with its comment line. That line now comes first, as ';' sorts
    // before 'b'. The search text runs across the section borders, which shows that nothing else
    // was put in between.
    EXPECT_NE(text.find("[EXT_PROG]\n0=/usr/bin/calc\n2=/usr/bin/notes\n[FOO]\n;note=kept\nbar=baz\n[GENERAL]"),
              std::string::npos)
        << text;
    EXPECT_EQ(lineOf(text, "ELX5200", "serviceMsg"), "2030-05-05");
    EXPECT_EQ(lineOf(text, "EET", "serverPath"), "https://a.example/x");
    // The configuration holds a default for this path, yet the save does not add a line that the
    // file did not have.
    EXPECT_EQ(lineOf(text, "EET", "serverTestPath"), "");
    EXPECT_EQ(lineOf(text, "PATHS", "debugPath"), folder.path());
}

TEST_F(FileConfigStorageTest, PeersStopAtTheFirstGapAndAreRenumberedOnSave)
{
    // Address0 has no flag and counts as allowed. The empty Address2 ends the list, so Address3 is
    // not read even though it stands earlier in the file.
    folder.write("config.ini",
                 "[LISTENER:TCP_PEERS]\nAddress0=10.0.0.2\nAddress1=10.0.0.1\nAllowed1=0\nAddress3=10.0.0.9\n"
                 "Address2=\n");
    AppConfig config;
    config.tcpListener.addPeer("10.0.0.1", true);  // entries already there are kept, with their flag
    config.tcpListener.addPeer("10.0.0.7", false);
    FileConfigStorage storage(configPath());
    ASSERT_TRUE(storage.load(config));
    const std::map<std::string, bool> expected{{"10.0.0.1", true}, {"10.0.0.2", true}, {"10.0.0.7", false}};
    EXPECT_EQ(config.tcpListener.getPeers(), expected);

    config.tcpListener.peers().erase("10.0.0.7");
    config.tcpListener.peers()["10.0.0.1"] = false;
    ASSERT_TRUE(storage.save(config));
    const std::string text = folder.read("config.ini");
    EXPECT_NE(text.find("[LISTENER:TCP_PEERS]\nAddress0=10.0.0.1\nAddress1=10.0.0.2\nAllowed0=0\nAllowed1=1\n[MESSAGES]"),
              std::string::npos)
        << text;

    config.tcpListener.peers().clear();
    ASSERT_TRUE(storage.save(config));
    // Without peers the section header disappears too, rather than staying behind empty.
    EXPECT_EQ(folder.read("config.ini").find("TCP_PEERS"), std::string::npos);
}

TEST_F(FileConfigStorageTest, DuplicatePeerKeepsTheFirstFlag)
{
    const AppConfig config =
        loadFrom("[LISTENER:TCP_PEERS]\nAddress0=10.0.0.5\nAllowed0=0\nAddress1=10.0.0.5\nAllowed1=1\n");
    // The later Allowed1=1 does not win: an address already in the map keeps its flag, whether it
    // came from the same file or was there before.
    EXPECT_EQ(config.tcpListener.getPeers(), (std::map<std::string, bool>{{"10.0.0.5", false}}));
}

TEST_F(FileConfigStorageTest, TextFilesShorterThanTheirMinimumAreNotWritten)
{
    folder.write("footer", "old footer");
    folder.write("header", "old header");
    folder.write("identHeader", "old identification header");
    AppConfig config;
    FileConfigStorage storage(configPath());
    storage.load(config);

    // The expected texts are what the files hold after the save, which is not what was saved when
    // the text was too short.
    struct Case {
        std::string footer, header, identHeader;
        std::string expectFooter, expectHeader, expectIdent;
    };
    const std::string ident19(19, 'i');
    const std::string ident20(20, 'j');
    // The cases build on each other. One character and 19 stay below the minimum and leave the old
    // files; 2 and 20 meet it exactly and are written; the last case then finds the files of the
    // second one.
    const Case cases[] = {
        {"f", "", ident19, "old footer", "old header", "old identification header"},
        {"ff", "hh", ident20, "ff", "hh", ident20},
        {"", "h", "", "ff", "hh", ident20},
    };
    for (const Case& c : cases) {
        config.footer = c.footer;
        config.header = c.header;
        config.identHeader = c.identHeader;
        ASSERT_TRUE(storage.save(config));
        EXPECT_EQ(folder.read("footer"), c.expectFooter);
        EXPECT_EQ(folder.read("header"), c.expectHeader);
        EXPECT_EQ(folder.read("identHeader"), c.expectIdent);
        // Loading replaces the short text in memory by the one from disk, so a text too short to
        // be written does not outlast the next load.
        storage.load(config);
        EXPECT_EQ(config.identHeader, c.expectIdent) << "the kept file comes back at the next load";
    }
}

TEST_F(FileConfigStorageTest, TextFileReadAndWriteUseTheProgramFolder)
{
    EXPECT_EQ(FileConfigStorage::readTextFile("missing", "fallback"), "fallback");
    // The length is given because the text contains a zero byte, at which the constructor without
    // a count would stop after 4 characters.
    const std::string text("a\r\nb\0c\xE1", 7);
    // The minimum equals the length of the text, and a text of exactly that length is written.
    FileConfigStorage::writeTextFile("note", text, 7);
    EXPECT_EQ(folder.read("note"), text);
    EXPECT_EQ(FileConfigStorage::readTextFile("note", "fallback"), text);
    // "longer" has 6 characters, one below the minimum of 7, so the file stays as it was.
    FileConfigStorage::writeTextFile("note", "longer", 7);
    EXPECT_EQ(folder.read("note"), text);
}

TEST_F(FileConfigStorageTest, FailedSaveLeavesFilesAndDocumentUntouched)
{
    const std::string old = "[GENERAL]\nlang=CZ\n[FOO]\nkept=1\n";
    folder.write("config.ini", old);
    AppConfig config;
    FileConfigStorage storage(configPath());
    ASSERT_TRUE(storage.load(config));
    config.lang = "EN";
    config.footer = "a footer long enough";
    {
        // A complete configuration is larger than 64 bytes, so writing it fails. The inner block
        // ends the limit before the files are examined.
        const FileSizeLimit limit(64);
        EXPECT_FALSE(storage.save(config));
    }
    EXPECT_EQ(folder.read("config.ini"), old);
    EXPECT_FALSE(folder.exists("footer")) << "text files are written only after the configuration";

    // The document was not changed either: with the file gone, loading falls back on it.
    std::remove(configPath().c_str());
    AppConfig reloaded;
    // False again stands for the missing file. The values come from the document in memory, and
    // "CZ" instead of "EN" shows that the failed save did not leave its changes there.
    EXPECT_FALSE(storage.load(reloaded));
    EXPECT_EQ(reloaded.lang, "CZ");

    // The folder does not exist, and save reports failure instead of creating it.
    FileConfigStorage elsewhere(folder.file("missing/config.ini"));
    EXPECT_FALSE(elsewhere.save(config));
    EXPECT_FALSE(folder.exists("missing"));
    EXPECT_FALSE(folder.exists("footer"));
}

// A user name typed with a line break would give, at the next load, the rights it spells out.
TEST_F(FileConfigStorageTest, ALineBreakInAValueFailsTheSaveAndChangesNothing)
{
    const std::string old = "[GENERAL]\nlang=CZ\n";
    folder.write("config.ini", old);
    AppConfig config;
    FileConfigStorage storage(configPath());
    ASSERT_TRUE(storage.load(config));
    config.footer = "a footer long enough\r\n";  // text files hold line breaks as they are
    // Written as it is, this name would break into three lines and open a second [USER2] section
    // that grants ekasa.
    config.users[2].name = "Eva\r\n[USER2]\nekasa=1";
    EXPECT_FALSE(storage.save(config));
    EXPECT_EQ(folder.read("config.ini"), old);
    EXPECT_FALSE(folder.exists("footer"));

    std::remove(configPath().c_str());
    AppConfig reloaded;
    EXPECT_FALSE(storage.load(reloaded));
    EXPECT_EQ(reloaded.lang, "CZ") << "the document is as it was";
    EXPECT_EQ(reloaded.users[2].name, "User");

    // The same storage saves without trouble once the value is a single line, so the refusal
    // leaves nothing behind that would block it.
    config.users[2].name = "Eva";
    EXPECT_TRUE(storage.save(config));
    EXPECT_EQ(folder.read("footer"), config.footer);
}

TEST_F(FileConfigStorageTest, TextFileRewriteIsWholeOrNothingAndKeepsItsPermissions)
{
    folder.write("footer", "old footer");
    // 0640 differs from the 0600 given to config.ini, so the check at the end can tell a kept mode
    // from a newly assigned one.
    ASSERT_EQ(chmod(folder.file("footer").c_str(), 0640), 0);
    {
        const FileSizeLimit limit(8);
        // The call returns nothing to check, so its failure has to be read from the folder: the
        // old text is still there and no other file is.
        FileConfigStorage::writeTextFile("footer", "a footer that does not fit", 2);
    }
    EXPECT_EQ(folder.read("footer"), "old footer");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"footer"}) << "no temporary file is left";

    FileConfigStorage::writeTextFile("footer", "new footer", 2);
    EXPECT_EQ(folder.read("footer"), "new footer");
    struct stat info {};
    ASSERT_EQ(stat(folder.file("footer").c_str(), &info), 0);
    // A rewritten text file keeps the mode it had, unlike config.ini, which a save narrows to its
    // owner.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
