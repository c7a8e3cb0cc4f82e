#pragma once
// The program's one configuration object. Every subsystem reaches it through globalConfiguration()
// and reads the fields directly. Loading fills every field (with its default where the storage
// lacks it); the constructor sets none: texts empty, numbers 0, bools false.

#include "config/ListenerConfig.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class AppConfig;

/// Where the configuration lives. Owned through a std::shared_ptr made for the concrete type.
class IConfigStorage {
public:
    virtual ~IConfigStorage() = default;
    /// Writes every setting; false when nothing could be written.
    virtual bool save(const AppConfig& config) = 0;
    /// Sets every setting from the storage or its default; false when the storage could not be read.
    virtual bool load(AppConfig& config) = 0;
};

class AppConfig {
public:
    /// A user of the configuration dialog.
    struct User {
        /// Which cards of the configuration dialog the user may open.
        struct Rights {
            bool listener = false;
            bool connection = false;
            bool ekasa = false;
            bool dph = false;
            bool email = false;
            bool round = false;
            bool users = false;
            bool expert = false;
            bool lx5200 = false;
        };

        std::string name;
        /// Base64 of the SHA-256 digest of the password (44 characters).
        std::string pass;
        Rights rights;
    };

    struct Paths {
        /// Folder of the status files.
        std::string infoPath;
        /// The output journal file.
        std::string outPath;
        /// Folder of "debug.txt" and "debug_msg.txt"; the program folder after loading.
        std::string debugPath;
        /// The program folder after loading.
        std::string errPath;
        /// The input bill file (with a listener prefix: its folder and extension).
        std::string inputPath;
    };

    /// Printer control sequences as "0x1B,0x45,0x01" lists.
    struct PrinterSequences {
        std::string init;
        std::string normalFont;
        std::string highFont;
        std::string boldFont;
        std::string drawer;
    };

    /// Loads through the storage; false, changing nothing, when there is none.
    bool load();
    /// Saves through the storage; false when there is none.
    bool save();
    /// &timerListener for listener type 0, &tcpListener for 1, null otherwise.
    ListenerConfig* listenerConfig();
    const ListenerConfig* listenerConfig() const;

    /// testMode, dphRates and identHeader change while bills run (the dialog and the test-mode
    /// command write them while the bill worker reads them): once the program runs, read and write
    /// them only through these accessors, which share one mutex. Loading and saving use the fields.
    bool getTestMode() const;
    void setTestMode(bool on);
    std::array<uint16_t, 5> getDphRates() const;
    void setDphRates(const std::array<uint16_t, 5>& rates);
    std::string getIdentHeader() const;
    void setIdentHeader(std::string text);

    std::shared_ptr<IConfigStorage> storage;
    std::array<std::string, 9> tenders;
    std::string sumStr;
    std::string footer;
    std::string header;
    std::string identHeader;
    int16_t outWidth = 0;
    int16_t sumOutWidth = 0;
    std::string lang;
    /// VAT rates 1 to 5 in whole percent (at most 80 after loading).
    std::array<uint16_t, 5> dphRates{};

    bool debug = false;
    bool accessControl = false;
    bool deleteControl = false;
    bool timeSynch = false;
    bool billCopy = false;
    bool billDelete = false;
    bool billRelease = false;
    bool saveToJournal = false;
    bool deleteInfo = false;
    bool folder = false;
    bool showErrors = false;
    bool useFileLog = false;
    bool useDeas = false;
    bool useSkuba = false;
    bool useMsg = false;
    bool current = false;
    bool calcSum = false;
    bool storeXml = false;
    bool storeSales = false;
    bool testMode = false;
    bool round = false;

    /// Milliseconds the business model waits when it is created.
    int32_t appDelay = 0;
    /// 0 "Low", 1 "Normal", 2 "High"; stored and shown only.
    int32_t appPriority = 0;
    /// 0 timer listener, 1 TCP bill server; anything else selects no listener.
    int32_t listenerType = 0;
    std::array<User, 3> users;
    Paths paths;
    std::string serviceMsg;
    int32_t responseTimeout = 0;
    bool exception = false;
    bool offlineMessage = false;
    bool test = false;
    /// Plain text in memory only; never log or show it.
    std::string eetPassword;
    std::string serverPath;
    std::string serverTestPath;
    /// Up to three external programs offered by the main window.
    std::array<std::string, 3> extProg;
    TcpListenerConfig tcpListener;
    TimerListenerConfig timerListener;
    std::string idMessage;
    std::string idApp;
    bool useMessages = false;
    PrinterSequences printerSequences;
    std::string emailHost;
    int32_t emailPort = 0;
    std::string emailUser;
    /// Plain text in memory only; never log or show it.
    std::string emailPass;
    int32_t emailTimeout = 0;
    /// A CA file trusted beside the system's store for the SMTP server's certificate; may be empty.
    std::string emailCaFile;
};

/// The one configuration object. A non-empty storage is installed first, releasing the previous one.
AppConfig& globalConfiguration(std::shared_ptr<IConfigStorage> storage = {});

/// For tests: puts the one configuration object back to its start state (every field empty or
/// zero, no storage). Fields such as dphRates can then be set directly; a test that needs the
/// loaded defaults installs a FileConfigStorage on a temporary folder and loads.
void resetGlobalConfiguration();
