// fmsim: a simulated fiscal module for tests and demos.
//
// The simulator listens on a loopback TCP port (or serves a pseudo-terminal, Options::pty) and speaks the
// byte protocol of the fiscal-module link:
//
//   command frame   1C dev cmd {field 00}... 04 chk        chk = XOR of 1C..04
//   acknowledgement 06            refusal 15 e           (e = error byte, 1..255)
//   answer block    3A L data[L+1] term chk               term 17 (more follow) or 03 (last); chk = XOR 3A..term
//   end / no data   04            poll 11 (from the library)   busy 13 (answer to a poll)
//
// Questions (0x92 0x93 0x97 0x98 0x99 0x9A 0x9B 0x9C 0x9D 0x9F 0xAF 0x79 0x7B) are answered with answer
// blocks, or with 04 when the answer is empty; every other command byte is answered with 06 or 15 e.
// Answers from the state: 0x92 a variable (see Simulator::variable); 0x93 the text of the last registered
// receipt; 0x99 (receipt number) and 0xAF (type, receipt number) that receipt's text, or
// "number;okp;uid" ("null" uid when closed offline), preferring the registered receipt over a cancelled
// one of the same number, empty when it is no longer kept; 0x9C/0x9D registered receipts and their total.
// After an acknowledged frame the library may upload data in blocks (0xD0 0xD1 0xD2 0xDE 0xED and any
// other): each good upload block is acknowledged with 06 and its data attached to the frame record; a
// block with a bad check byte or terminator is refused with 15 errFrame (which ends the library's upload).
//
// Typical use in a test:
//
//   fmsim::Simulator sim;                    // 127.0.0.1, ephemeral port, answers every device byte
//   sim.start();
//   std::string address = "127.0.0.1:" + std::to_string(sim.port());
//   ... drive the library ...
//   ASSERT_TRUE(sim.waitForFrames(2, std::chrono::seconds(5)));
//   fmsim::Frame f = sim.frames().at(0);     // f.command, f.fields, f.raw, f.checkOk, f.uploadData()
//   sim.refuse(0x4A, 0x24);                  // the next 0x24 frame is refused with 15 4A
//
// Threads: the simulator serves on its own threads (one accept thread, one thread per connection). Every
// public member may be called from any thread at any time; state, records and faults sit behind one
// mutex, so a fault scripted before a frame is sent is in force for that frame. Text is kept as the
// bytes received (Windows-1250 on TCP); over TCP only the answers to 0x93 and 0x99 are converted, to
// code page 852, as the module sends them.
//
// Error bytes the simulator chooses itself (all can be changed in Options):
//   kErrState 52     command out of order for the document state (item without an open receipt, ...)
//   kErrValue 53     a field that the command needs is missing or not a number
//   kErrFrame 1      frame or upload block with a bad check byte (for a frame: only when no good end of
//                    frame follows within Options::badFrameWait)
//   kErrUnknown 2    command byte the simulator does not know

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace fmsim {

// Protocol bytes.
inline constexpr std::uint8_t kFrameStart = 0x1C;
inline constexpr std::uint8_t kEnd = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kBlockStart = 0x3A;
inline constexpr std::uint8_t kBlockEnd = 0x17;
inline constexpr std::uint8_t kLastBlockEnd = 0x03;
inline constexpr std::uint8_t kPoll = 0x11;
inline constexpr std::uint8_t kBusy = 0x13;

// Error bytes of the simulator's own refusals (defaults of Options).
inline constexpr std::uint8_t kErrFrame = 1;
inline constexpr std::uint8_t kErrUnknown = 2;
inline constexpr std::uint8_t kErrState = 52;
inline constexpr std::uint8_t kErrValue = 53;

// XOR of all bytes: the check byte of a frame (over 1C..04) or of a block (over 3A..terminator).
std::uint8_t checkByte(std::string_view bytes);

// A command frame with its check byte: 1C device command {field 00}... 04 check.
// Handy for raw-socket tests; a field must not hold 00 (build such a frame by hand, with checkByte).
std::string buildFrame(std::uint8_t device, std::uint8_t command, const std::vector<std::string>& fields);

// One block with its check byte: 3A (n-1) data term check; data must hold 1 to 256 bytes.
// term is kBlockEnd or kLastBlockEnd (or anything else, to build a broken block).
std::string buildBlock(std::string_view data, std::uint8_t term);

// One block of an upload that followed a frame.
struct UploadBlock {
    std::string data;          // the data bytes (1 to 256)
    std::uint8_t terminator;   // 0x17 or 0x03 (or whatever the sender wrote)
    bool checkOk;              // check byte matched; a bad block is refused and not added to the data
};

// One received command frame.
struct Frame {
    std::size_t index = 0;             // 1-based number of the frame since start(), over all connections
    int connection = 0;                // 1-based number of the connection it came on
    std::uint8_t device = 0;           // device byte
    std::uint8_t command = 0;          // command byte
    std::vector<std::string> fields;   // bytes between command byte and final 04, split at every 00.
                                       // A trailing piece without its 00 is kept as a last field.
                                       // An "empty character" field (a 00 byte followed by its 00
                                       // terminator) shows as two empty fields: look at raw for it.
    std::string raw;                   // every byte from 1C through the check byte
    bool checkOk = false;              // the check byte matched
    std::vector<UploadBlock> uploads;  // upload blocks received after this frame, in order
    // Monotonic time stamps: when the frame's last byte was read, and when the first byte of its reply
    // (acknowledgement, refusal, garbage or answer) was written; none while it is unanswered, for ever
    // when its reply was lost with the link or left out on purpose.
    std::chrono::steady_clock::time_point received{};
    std::optional<std::chrono::steady_clock::time_point> answered;

    // Data of all good upload blocks, joined.
    std::string uploadData() const;
    // Field i, or "" when the frame has fewer fields.
    std::string field(std::size_t i) const;
};

// How answer blocks of a question are cut and ended.
struct AnswerShape {
    // Sizes of the blocks in order (each 1..256); the last size repeats for the rest of the answer.
    // Empty: blocks of 256 bytes.
    std::vector<std::size_t> blockSizes;
    // false: the last block ends with 03 (the library replies 03).
    // true: every block ends with 17; after the library's 06 for the last one the simulator sends 04.
    bool endWithEot = false;
    // The first badCopies copies of each block are sent with a wrong check byte. The library refuses
    // each with 15; the simulator then sends 3A and the block again. After the library refused a third
    // copy of one block the simulator sends 3A alone (the library reads one byte after a refusal), gives
    // up the answer and waits for the next frame: the library's question times out and resends it.
    int badCopies = 0;
    // When not 0, the first badCopies copies carry this terminator (with a correct check byte) instead of
    // a wrong check byte: a "wrong terminator" fault.
    std::uint8_t wrongTerminator = 0;
};

// One line of a document. Amounts, with the frame's fields parsed as numbers ('.' or ',' decimal point; a text
// that is not a number, a missing field or an unknown VAT letter is refused with errValue):
//   0x24 sale +totalPrice; 0x25 void, 0x28 return, 0x2D negative -|totalPrice|;
//   0xC0 voucher, 0xB3 down payment -|price|; 0x2E deposit +|amount| (operation type 0), withdrawal
//   -|amount| (other types), a cash movement that does not count in Document::total;
//   discounts 0x26/0x34 (on the last item, which gives the VAT letter) and 0x2C/0x35 (on the total so
//   far): operation type 0 amount off, 1 amount on, 2 percent off, 3 percent on; other types refused.
//   Everything is rounded to cents.
struct Line {
    std::uint8_t command = 0;       // 0x24 sale, 0x25 void, 0x28 return, 0x2D negative, 0x26/0x34 item
                                    // discount, 0x27 subtotal, 0x2C/0x35 subtotal discount, 0x2E deposit,
                                    // 0xC0 voucher, 0xB3 down payment, 0x31/0x32 text, 0x37 barcode
    std::vector<std::string> fields;  // the frame's fields
    std::string text;               // item text, description or printed text
    char vat = 0;                   // VAT letter, 0 when none
    double amount = 0;              // signed effect on the document total
};

struct Payment {
    int row = 0;
    int number = 0;                 // payment slot
    double total = 0;               // amount of this tender (the "total" field); 0 pays the rest
    double payed = 0;               // payedAmount field, 0 when "0"
    std::string exchangeRate;       // as received
    std::string description;        // as received (ten characters)
};

// One document (receipt). 0x20 opens it (refused while one is open), 0x22 closes it (refused while the
// payments are below the total), 0x2B cancels it. With Options::strictState the item, payment, close,
// cancel and eKasa receipt commands need an open document, and the setup commands, reports and 0x20 need
// none (else errState).
struct Document {
    bool open = false;
    int number = 0;                 // receipt number: the last registered one + 1 when it was opened
    int saleType = 0, commType = 0, paragonType = 0;   // fields of 0x20; paragonType is its kind
    std::vector<Line> lines;
    std::vector<Payment> payments;
    double total = 0;               // sum of line amounts, deposits and withdrawals left out
    double paid = 0;                // sum of payment totals (a tender of 0 counts as the rest)
    bool subtotalDone = false;
    // eKasa additions sent while the document was open (command byte -> fields of its last frame):
    // 0xCA paragon, 0xCB client, 0xC9 invoice, 0xAE transaction, 0x96 seller, 0xA7 e-mail,
    // 0x9E 0% VAT description.
    std::map<std::uint8_t, std::vector<std::string>> extras;
    // Filled when closed with 0x22:
    std::string uid;                // receipt id, "O-" and 32 hex digits, "" while unsent (offline mode)
    std::string okp;                // 40 hex digits
    bool cancelled = false;         // closed by 0x2B
    std::string text;               // printed text of the document (also in the journal)
};

struct VatRate {
    int rate = 0;                   // whole percent
    std::string reverseConstant;    // as received
};

struct Options {
    std::string address = "127.0.0.1";          // loopback addresses only
    std::uint16_t port = 0;                      // 0: ephemeral
    std::optional<std::uint8_t> device;          // answer only frames with this device byte; none: all
    std::map<std::string, std::string> variables;  // initial values, override the defaults below
    bool strictState = true;                     // refuse commands out of order (kErrState)
    std::uint8_t errState = kErrState;
    std::uint8_t errValue = kErrValue;
    std::uint8_t errFrame = kErrFrame;
    std::uint8_t errUnknown = kErrUnknown;
    // A frame whose check byte does not match is taken as complete when no further byte comes within
    // this time (a 04 may also be field data, so a mismatch first waits for more bytes).
    std::chrono::milliseconds badFrameWait{100};
    bool offline = false;                        // closed receipts get no uid (getParagonIDs answers null)
    // Bounds of what is kept, so a long-running simulator stays small: the frame record holds the last
    // keepFrames frames, closedDocuments() the last keepDocuments documents, journal() the last
    // journalBytes bytes (cut at a line start). Counters, totals and the last receipt are kept whole.
    std::size_t keepFrames = 10000;
    std::size_t keepDocuments = 1000;
    std::size_t journalBytes = 4 << 20;
    // Serve one pseudo-terminal instead of a TCP port: address() is the path of its slave, which the
    // library opens as its serial port (and may close and open again). The serial rules hold there: no
    // polls (11 and 13 are plain bytes, busy() holds a reply until stopBusy()), refusals are the two
    // bytes 15 e, the module reads its texts (every frame field and the QR-code upload) and writes its
    // answers in code page 852 while the state keeps Windows-1250 (frames are recorded as received;
    // scripted answers and garbage go out as given), and a drop loses the frame or its reply but not the
    // line (dropConnections() does nothing).
    bool pty = false;
    // The module's protected storage, kept in this file across runs (empty: none, every start is fresh):
    // receipt and closure numbers, the counters, the last receipt, the kept documents and closures, the
    // journal, VAT rates, payment names, password, and the seed that makes receipt ids differ from those
    // of any other storage. Read when the simulator is made (a new storage gets a random seed); written,
    // to a temporary name renamed into place, after every frame that changes it while no document is open.
    std::string stateFile;
};

// A stretch of time in which the module is slow on every link: each frame received in it (on every
// connection, new ones too) takes effect at once and gets its reply late. `delay` after the frame
// arrived, or a pick in [delay, maxDelay] made from the frame's index when maxDelay is larger; frozen:
// every reply waits until the span ends, then all of them go out. Nothing is dropped: every copy of a
// frame sent again is answered late too, and a link keeps its replies in the order of its frames (a
// frame after the span waits for the late replies before it on its link, then is answered on time).
// Polls get no answer meanwhile.
struct Span {
    std::chrono::milliseconds length{0};    // from the frame that starts it (or from spanNow)
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds maxDelay{0};
    bool frozen = false;

    static Span slow(std::chrono::milliseconds length, std::chrono::milliseconds delay,
                     std::chrono::milliseconds maxDelay = std::chrono::milliseconds(0))
    {
        return Span{length, delay, maxDelay, false};
    }
    static Span freeze(std::chrono::milliseconds length) { return Span{length, {}, {}, true}; }
    // The hold of a reply in a slow span to the frame with this index.
    std::chrono::milliseconds pick(std::size_t frameIndex) const;
};

// Scripted faults. Each applies to frames whose command byte matches (nullopt: every command) and is
// used up after `times` matching frames (times < 0: until clearFaults()); the ...AtFrame forms apply to
// the one frame with that index (Frame::index, counted since start(), over all connections). When several
// faults match one frame, the first in this order acts: drop, refuse, silence, garbage, busy; then the
// frame takes effect on the state and a drop-after ends the link (or a refuse-after refuses it); delay and
// answer shape combine with the others. A fault for a variable acts before one for its command byte.
// Frames addressed to another device (Options::device) are never answered.
class Simulator {
public:
    // Throws std::runtime_error when Options::stateFile exists and cannot be read.
    explicit Simulator(Options options = {});
    ~Simulator();                                  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds, listens and starts serving. Throws std::runtime_error when the port cannot be bound.
    void start();
    // Closes every connection and the listening socket, joins the threads. Safe to call twice.
    void stop();
    // The port listened on (valid after start(); 0 on a pseudo-terminal).
    std::uint16_t port() const;
    // The text an open export takes: "127.0.0.1:<port>", or the slave's path of the pseudo-terminal.
    std::string address() const;

    // ----- records -----
    // The last Options::keepFrames frames since start() or clearFrames(), oldest first.
    std::vector<Frame> frames() const;
    std::size_t frameCount() const;                        // frames received since start(), never reset
    // Waits until at least n frames arrived since start() or clearFrames(); false on time-out.
    bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until no reply is in progress: every frame received has been answered completely (ack or
    // refusal sent; every answer block sent and the library's reply to the last one read), or is left
    // unanswered on purpose (silence, another device). A reply held by busy() is in progress. Uploads
    // are not waited for: use waitUntil on Frame::uploads. false on time-out.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Polls the condition (called without any lock held, so it may use every accessor) until it holds.
    bool waitUntil(const std::function<bool(const Simulator&)>& condition, std::chrono::milliseconds timeout) const;
    void clearFrames();
    std::size_t pollCount() const;                         // 11 bytes received from the library
    std::string libraryReplies() const;                    // bytes the library sent in reply to answer
                                                           // blocks (06, 15, 03), in order
    std::string strayBytes() const;                        // bytes outside frames, blocks and replies
    int connectionCount() const;                           // connections accepted since start()
    // Threads kept for connections: the running ones and those ended but not yet joined (a new
    // connection joins the ended ones).
    std::size_t sessionThreads() const;
    bool waitForConnections(int n, std::chrono::milliseconds timeout) const;

    // ----- faults -----
    using Command = std::optional<std::uint8_t>;
    // Answer matching frames with 15 errorByte.
    void refuse(std::uint8_t errorByte, Command command = std::nullopt, int times = 1);
    void refuseAtFrame(std::size_t index, std::uint8_t errorByte);
    // Close the connection when the frame with this index arrives, before it takes effect.
    // dropNext() drops at the next matching frame.
    void dropAtFrame(std::size_t index);
    void dropNext(Command command = std::nullopt, int times = 1);
    // Let the frame take effect on the state, then close the connection before its acknowledgement (or
    // its answer) is sent: the module acted and the sender never learns it.
    void dropAfterFrame(std::size_t index);
    void dropAfterNext(Command command = std::nullopt, int times = 1);
    // Close every open connection now.
    void dropConnections();
    // Let the frame take effect on the state, then refuse it with 15 errorByte all the same: the
    // module acted and the sender is told it did not.
    void refuseAfterNext(std::uint8_t errorByte, Command command = std::nullopt, int times = 1);
    // Acknowledge matching frames at once and let them take effect on the state only `wait` later (at
    // the first frame that arrives after it): the module took the frame, answered it, and finishes it
    // later (a closing it prints first). Questions meanwhile see the state before it.
    void acknowledgeBeforeEffect(std::chrono::milliseconds wait, Command command = std::nullopt, int times = 1);
    // Send nothing for matching frames (no ack, no answer); polls are not answered either.
    void silence(Command command = std::nullopt, int times = 1);
    // The same for the questions 0x92 that ask for this variable alone.
    void silenceVariable(std::string code, int times = 1);
    // Send these bytes instead of the acknowledgement or the answer.
    void garbage(std::string bytes, Command command = std::nullopt, int times = 1);
    // While this fault is active the reply to each matching frame is held back, and each poll (11) is
    // answered with pollReply (13 busy; or 11, which makes the library give up the attempt and send the
    // frame again, replacing the held one). After busyPolls such answers the fault ends and the next
    // poll gets the real reply. busyPolls < 0: until stopBusy(), which ends the fault and sends a held
    // reply at once. The command takes effect on the state only when its reply is sent.
    void busy(Command command = std::nullopt, int busyPolls = -1, std::uint8_t pollReply = kBusy);
    void stopBusy();
    // Hold the reply to matching frames this long (ack, refusal or first block). The frame has taken
    // effect on the state before the wait; during it the connection answers nothing, polls included
    // (they are read afterwards and left unanswered), so a late acknowledgement arrives after the
    // sender's own waits when the wait is longer than those.
    void delay(std::chrono::milliseconds wait, Command command = std::nullopt, int times = -1);
    void delayAtFrame(std::size_t index, std::chrono::milliseconds wait);
    // A span of slowness (see Span), one at a time: setting one replaces the one before, whose late
    // replies keep their times. It starts when the frame with this index (or a later one) arrives; at the
    // occurrence-th frame with this command byte from now on; or now.
    void spanAtFrame(std::size_t index, Span span);
    void spanAtCommand(std::uint8_t command, Span span, int occurrence = 1);
    void spanNow(Span span);
    // Cut and end answers of matching questions this way.
    void shapeAnswers(AnswerShape shape, Command command = std::nullopt, int times = -1);
    // Answer upload block number `block` (1-based, counted within the upload that follows one frame) of
    // matching commands with these bytes instead of 06: "\x03" or "\x04" end the upload, "\x15\x4A"
    // refuses it, anything else makes the library send the block again.
    void uploadReply(std::string bytes, std::size_t block = 1, Command command = std::nullopt, int times = 1);
    // Tear the reply to matching frames: after `block` of its answer blocks (0: before the reply,
    // acknowledgement and refusal included) send these stray bytes, wait, then send the rest as it would
    // have gone. A block past the answer's last leaves it whole. Combines with delay and answer shape.
    void tearAnswer(std::size_t block, std::string stray, std::chrono::milliseconds wait,
                    Command command = std::nullopt, int times = 1);
    // delay(), garbage() and tearAnswer() for the next question (0x92) asking one variable alone, or
    // the next one once the question for `after` came `afterCount` more times from now.
    struct VariableAsk {
        VariableAsk(std::string variable, std::string before = {}, int count = 0)
            : code(std::move(variable)), after(std::move(before)), afterCount(count) {}
        std::string code;
        std::string after;
        int afterCount;
    };
    void delayVariable(const VariableAsk& ask, std::chrono::milliseconds wait);
    void garbageVariable(const VariableAsk& ask, std::string bytes);
    void tearVariable(const VariableAsk& ask, std::size_t block, std::string stray, std::chrono::milliseconds wait);
    // A line that talks, whatever else the module does (a noisy cable, another device on the port):
    // these bytes written unasked now and then every `every`, `times` times in all.
    void talk(std::string bytes, std::chrono::milliseconds every, int times);
    // Answer matching frames with this text instead of the state's answer (as answer blocks, "" as 04);
    // for an acknowledged command the text is sent as an answer too.
    void scriptAnswer(std::uint8_t command, std::string answer, int times = 1);
    // Ends every fault (drop indexes, busy and span included); a reply held by busy() or a span is sent
    // at once.
    void clearFaults();

    // ----- state -----
    // Device variables. A value may hold live placeholders, expanded when the variable is asked for:
    //   {receiptState}  0 no document, 2 receipt open, 4 items registered, 10 payments started
    //   {receiptNumber} number of the last registered receipt, eleven digits ("00000000000" before the first)
    //   {openNumber}    number of the open receipt or 0
    //   {lastUid} {lastOkp} {lastTotal} {lastRounding}      of the last registered receipt ("null" uid
    //                   when it was closed offline)
    //   {lastOffline}   1 when the last registered receipt was closed offline (no uid), else 0
    //   {lastTransaction} its transaction id (0xAE), "" when none
    //   {unsent}        registered receipts without uid      {closure} number of the last Z closure
    //   {vatA}..{vatE}  VAT rates                            {payment1}..{payment16} payment names
    // A receipt is registered when 0x22 closes it; a cancelled one (0x2B) is not, and the next receipt
    // gets its number again (unless setNumberCancelled).
    // Defaults (fields counted from 0, separated by ';'); only variables a real module offers are here:
    //   "F11" "0;1;0;0;0;{receiptState};0;121"   field 5 receipt state, field 7 firmware level
    //   "B11" "0;E;1.0;0;0;0;1000000;999000;0;0;0;0"   storage type, version, ..., total, free
    //   "B21" "0;{unsent}"   "B31" "0;31122030"   "E51" "0;31122030"   "B51" "0;0"   "151" "0;0;0;0"
    //   "E21" "0;0;{receiptNumber}"   field 2 the last receipt's number
    //   "B41" "0;{receiptNumber};{lastUid};{lastOkp};{lastTotal};{lastOffline};{lastTransaction}"
    //   "212" "0;0;{lastRounding}"
    //   "E31" "0;1234567890123456;12345678;2012345678;88812345678900001;SK2012345678"
    //   "F71" "0;0;0;0;fmsim"   "F92" "0;0;0;0;1;0;0" (plain form: online)
    //   "121".."125" "0;{vatA}".."0;{vatE}"   "E71".."E78" "0;{payment1}".."0;{payment8}"   "E7G" "0;{payment16}"
    // The answer to 0x92 is the expanded value followed by CR LF (which the library strips); any other
    // code is answered with an empty answer (04) unless a test set it.
    std::string variable(const std::string& code) const;        // expanded value
    std::string variableTemplate(const std::string& code) const;  // as stored
    void setVariable(const std::string& code, std::string value);

    Document document() const;                  // open document, or the last one when none is open
    std::vector<Document> closedDocuments() const;
    bool documentOpen() const;
    int receiptNumber() const;                  // number of the last registered receipt (0 before the first)
    void setReceiptNumber(int number);          // the next receipt gets number + 1
    int closureNumber() const;                  // Z closures printed (0x50 'Z')
    std::map<char, VatRate> vatRates() const;   // 'A'..'H' and 'X' (outside VAT); A 20, B 10, others 0
    void setVatRate(char letter, int rate);
    std::map<int, std::string> paymentNames() const;  // slot -> name; default 1 "Uhraden\xe9", 16 "Hotovos\x9d"
    void setPaymentName(int slot, std::string name);
    std::string journal() const;                // journal text: every printed document and report
    void setJournal(std::string text);
    // Graphic data uploaded after 0xD0, 0xD1, 0xD2 and 0xDE frames, keyed by command byte and the first
    // field of the frame (image number; for loadRAMBitMap's empty first field the second, 9).
    std::map<std::pair<std::uint8_t, std::string>, std::string> graphics() const;
    std::string qrText() const;                 // data of the last 0xED upload
    // Fields of the last frame of each acknowledged command that is not a receipt or question command
    // (setup, text and display, service, eKasa settings, reports, uploads), by command byte.
    std::map<std::uint8_t, std::vector<std::string>> settings() const;
    std::map<int, int> parameters() const;      // 0xBD paramNumber -> paramValue
    std::string password() const;               // device password: 0xB7 (old, new) changes it when old
                                                // matches, else refuses with errValue; default "0000".
                                                // No other command checks a password.
    bool fiscalized() const;
    void setOffline(bool offline);              // receipts closed from now on get no uid
    // Receipts cancelled from now on keep their number, as some modules do: the last receipt's number
    // ({receiptNumber}, E21) becomes theirs, and the next receipt gets the one after.
    void setNumberCancelled(bool numbered);
    // The document correction (0x95) is acknowledged only while an invalid document is pending,
    // and then clears it; otherwise it is refused with 253 and B51 becomes "0;46" (nothing to
    // correct). A closing (0x22) refused while its receipt is open, by the state or by refuse(),
    // leaves one pending.
    bool correctionPending() const;
    void setCorrectionPending(bool pending);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fmsim
