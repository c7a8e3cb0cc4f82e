#pragma once
// The adapter object: the program's only road to the fiscal module. Every request is a prepared
// call run by `exec`, which turns the library's result code into success, a repetition after a
// corrective step, or an error of the Qorv::Error family.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "adapter/FunctionWrap.h"
#include "adapter/GetVarWrapper.h"
#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "adapter/ResultObject.h"
#include "common/FormattedAmount.h"

namespace Qorv {

/// Receipt state of the fiscal module (field 5 of "F11"); 2 and above while a receipt is open.
using PPEKState = int32_t;

struct FmInfo {
    std::string serialNumber;
    std::string ico;
    std::string dic;
    std::string kp;
    std::string icDph;
};

struct PrinterStatus {
    bool cutterError = false;
    bool coverOpen = false;
    bool unrecoverableError = false;
    bool online = false;
    bool paperNearEnd = false;
    bool notReady = false;
};

/// "name(arguments)" of a prepared call; arguments past their first 200 bytes become "...".
std::string describeRequest(const FunctionWrap& call);

/// The facts of the receipt whose frames are sent. The receipt's run owns and sets them; the adapter
/// points at them only while the run's ReceiptScope lives (every command frame then goes once, see
/// Wrapper::setRecordCheck), and once the opening is under way sends
/// each request of the receipt with the policy "inside a receipt": no cancel, no repeat, no
/// reconnect-and-resend; the request's error tells what came (refused: InvalidStateError with the
/// state, ClosingRefusedError for a closing over TCP; no answer or an answer not read whole: a code
/// `unanswered` knows; another error byte).
struct ReceiptUnderWay {
    /// The module's last registered receipt number when the receipt began.
    int64_t recorded = 0;
    /// The receipt's opening is under way: its requests go "inside a receipt".
    bool begun = false;
    /// Set by the run for the closing's first frame alone: called once when it is refused for the
    /// state (52), before anything else is read, sent or thrown, even once a close is asked; true
    /// when the refusal is written down. Only then is the refusal a ClosingRefusedError.
    std::function<bool()> closingRefused;
};

/// Threads: one recursive mutex guards the link state, the payment-name cache and the settings
/// while a request runs; every public method takes it. A caller that needs several requests in a
/// row without another thread's request between them holds `lock()` (the receipt sequence does).
class Wrapper {
public:
    /// The one adapter object; the first call loads the settings.
    static Wrapper& instance();
    ~Wrapper();
    Wrapper(const Wrapper&) = delete;
    Wrapper& operator=(const Wrapper&) = delete;

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    /// The lock when no other thread holds it; check owns_lock().
    std::unique_lock<std::recursive_mutex> lock(std::try_to_lock_t)
    {
        return std::unique_lock<std::recursive_mutex>(mutex_, std::try_to_lock);
    }

    bool isOpen();
    /// Closes the link and forgets what this run read and did: a test after another in the same
    /// process starts as a new run would: the settings are read again at the next instance().
    void resetForTests();
    /// The link address names a serial port, where the library converts texts to and from code page
    /// 852 itself.
    bool isSerialLink();
    /// `code` is a request's result whose answer was not read whole: a failed link, no answer, a byte
    /// the protocol does not allow there, a torn serial answer, or on a serial line its silence (64)
    /// or a wait for the answer ended (-10103: the module busy past its bound, or a close).
    bool unanswered(int code);
    /// `error`, thrown by a read, says that the module did not answer it: no answer, an answer not
    /// read whole (`unanswered`), the link or the PPEKK lost, or an answer of no known form. A
    /// refusal, or another error byte, is an answer.
    bool readUnanswered(const std::exception& error);
    /// Logs the cancel of a receipt found open at a receipt's opening (or `beforeTheOpening`, by the
    /// bill's readiness probe), with the module's last receipt number before and after it.
    void logCancelAtOpening(int64_t before, int64_t after, bool beforeTheOpening = false);
    void openFM();
    void reopen(const std::string& host);
    void setConnection(const std::string& host, uint32_t connTimeout);
    /// Closes the link; the next request opens a new one first (as after a request the module did
    /// not answer in time). The library's call log runs on across the renewal.
    void renewLink();
    /// Runs the request with the whole result-code policy; throws on failure.
    void exec(FunctionWrap& call);
    /// Runs the request once more at most per failure kind, without corrective steps: used for the
    /// requests the executor sends while it handles another one (state and detail reads, cancel).
    void execInner(FunctionWrap& call);
    PPEKState getPPEKState();
    /// Cancels the open receipt when the error's state is 2 or above and the cancel check lets it;
    /// false (and nothing sent) else.
    bool destroyParagon(const InvalidStateError& error);
    GetVarWrapper getVarWrapper();
    /// While one lives the adapter points at the receipt's facts, which the receipt's run owns
    /// (`receipt`): once `begun` is set, its requests go with the policy "inside a receipt" (see
    /// ReceiptUnderWay). Reads the number of the last registered receipt into them when made.
    class ReceiptScope {
    public:
        /// `readNumber` false: the receipt's facts as they are (a frame of it sent again later).
        ReceiptScope(Wrapper& wrapper, ReceiptUnderWay& receipt, bool readNumber = true);
        ~ReceiptScope();
        ReceiptScope(const ReceiptScope&) = delete;
        ReceiptScope& operator=(const ReceiptScope&) = delete;

        /// The number of the last registered receipt, read when the scope was made.
        int64_t lastNumber() const { return receipt_.recorded; }
        /// Reads the module's last receipt number again (after a cancel at the opening) and takes it
        /// as the number before the receipt.
        int64_t readNumberAgain();

    private:
        Wrapper& wrapper_;
        ReceiptUnderWay& receipt_;
    };
    // The reads that decide or finish a receipt take an answer only in the module's own form: any
    // other (an answer meant for another question, a garbled one) raises AnswerFormError.
    /// Number of the last registered receipt ("E21" field 2, digits, of an answer of three fields).
    int64_t lastReceiptNumber(bool corrective = true);
    /// The same number as the module's digits.
    std::string lastReceiptNumberText(bool corrective = true);
    /// Receipt state (field 5 of an "F11" answer of eight fields).
    PPEKState readReceiptState();
    /// The last-receipt data as readB41 gives it, taken only when its number equals `number` (as a
    /// number) and it carries a uid of the module's form, or none with an OKP (registered offline).
    std::array<std::string, 7> readReceiptData(int64_t number);

    /// Ends the PPEKK process group recorded by the last start; nothing when none runs.
    static void stopPartnerClient();

    /// Tells the adapter how to learn that the program is closing (any thread; empty: never).
    /// The waits for the PPEKK's start end once it answers true; the link's own time-outs stay.
    /// Inside a receipt a failed request then throws its error at once: no state read, cancel or
    /// other request follows it. Replacing a check that tells of a close ends a start script still
    /// running.
    void setCloseCheck(std::function<bool()> closing);
    /// Tells the adapter whether a cancel that no receipt's run sends may go now (any thread; empty:
    /// always). While it answers false, a request refused for the state with a receipt open fails
    /// with its 52 and cancels nothing, and destroyParagon cancels nothing: a receipt's run owns
    /// that receipt, or a record of it is kept, and only the run cancels it, after its mark.
    void setCancelCheck(std::function<bool()> mayCancel);
    /// Tells the adapter whether a receipt's record is kept (any thread; empty: never). While one is,
    /// as while a ReceiptScope lives, every command frame goes once on every link, whatever link is
    /// opened meanwhile: its refusal is its answer, never a reason to send it again, since a stray
    /// 0x15 before the module's 06 reads as a refusal. Questions keep the library's repeat.
    void setRecordCheck(std::function<bool()> recordKept);
    /// While one lives, a close asked ends every request before it is sent (CloseAskedError): reads
    /// that the next start can make in their place stop between any two requests.
    class CloseEndsRequests {
    public:
        explicit CloseEndsRequests(Wrapper& wrapper) : wrapper_(wrapper) { ++wrapper_.closeEndsRequests_; }
        ~CloseEndsRequests() { --wrapper_.closeEndsRequests_; }
        CloseEndsRequests(const CloseEndsRequests&) = delete;
        CloseEndsRequests& operator=(const CloseEndsRequests&) = delete;

    private:
        Wrapper& wrapper_;
    };

    Config* config;

    // ----- status readers -----
    std::array<std::string, 11> readB11();
    std::string readE21();
    std::string getFirmwareLevel();
    double readVar212();
    std::string getSoftwareName();
    std::string readB31();
    int32_t readB21();
    bool isVatPayer();
    /// F92 never fails: a read that fails is logged and gives the fallback status (nothing ready).
    PrinterStatus getPrinterStatus();
    /// F92 as the module answers it; throws the read's error, AnswerFormError for an answer of
    /// neither of its forms.
    PrinterStatus readPrinterStatus();
    FmInfo getFmInfo();
    std::array<std::string, 7> readB41();
    std::array<int16_t, 5> getVatRates();
    std::string paymentName(int index);
    std::array<std::string, 9> getPaymentNames();
    void setVat(char letter, uint16_t rate, int32_t reverseConstant);
    void setVatRates(const std::array<int16_t, 5>& rates);
    void setPaymentNames(const std::array<std::string, 9>& names, bool cashRounding);
    void setPayment(const std::string& name, int slot, float minCurrency);

    // ----- requests -----
    void setSMTP();
    void printAnnouncement(const std::string& text, int width);
    void printAnnouncementNF(const std::string& text, int width);
    std::string getLastParagon();
    void printReport();
    void printReportIntermediate();
    void printIntervalFPCDaily();
    void printIntervalFPD(const std::string& dateFrom, const std::string& dateTo);
    void printIntervalFPC(int numberFrom, int numberTo);
    void repeatParagon();
    void printJournalStructU(const std::string& receiptSn);
    /// Cuts `input` to 11 characters in place; identifier text, "OFFLINE" or "".
    std::string getParagonIDs(std::string& input);
    std::string getJournalStructU(const std::string& receiptSn);
    void deposit(int slot, double amount);
    void withdrawal(int slot, double amount);
    void setAuth(const std::string& filePath, const std::string& password);
    void setIdent(const std::string& filePath);
    void setEmail(const std::string& address);
    void paragonBegin(int saleType, int commType);
    void itemSale(const std::string& name, const FormattedAmount& total, char vat, const FormattedAmount& amount,
                  const FormattedAmount& unitPrice, const std::string& unit);
    void itemReturn(const std::string& name, const FormattedAmount& total, char vat, const FormattedAmount& amount,
                    const FormattedAmount& unitPrice, const std::string& receiptNumber, const std::string& unit);
    void itemNegative(const std::string& name, const FormattedAmount& total, char vat, const FormattedAmount& amount,
                      const FormattedAmount& unitPrice, const std::string& unit);
    void itemFix(const std::string& name, const FormattedAmount& amount, char vat, const FormattedAmount& total,
                 const FormattedAmount& unitPrice, const std::string& receiptNumber, const std::string& unit);
    /// Cuts a description of 18 characters or more to 17, in place.
    void subTotalDiscount(std::string& description, const FormattedAmount& value, char vat);
    void redeemVoucher(const std::string& voucherNumber, double amount, char vat, double price);
    void deductDownPayment(const std::string& title, double amount, char vat, double price);
    void payment(int slot, double total, double paid, int row);
    void printBC(const std::string& text, int width, bool nonFiscal);
    void paragonEnd();
    void cancelParagon();
    void setPrinterType(int type);
    void setPCHDU(const std::string& port, uint32_t baud);
    void setClientID(const std::string& number, int type);
    void setSellerId(const std::string& id, char type);
    void setV48(bool flag);
    void opravaDokladu(const std::string& errCode);
    /// The document correction of a receipt under way: sent once, a refusal (52 included) thrown as it
    /// is, nothing cancelled or sent again; what the module holds decides after it.
    void correctReceiptUnderWay();
    void setInvoiceNumber(const std::string& number);
    void setLocationGps(double x, double y);
    void setLocationAddress(const std::string& municipality, const std::string& street, const std::string& number,
                            const std::string& subNumber, const std::string& zip);
    void setLocationOther(const std::string& text);
    void setEscSeq(const std::string& sequence);
    void printIssuedParagon(unsigned number, const std::tm& time);
    void printUnsentSFPacket();
    void sendUnsentSFPacket();
    void setParameter(bool hasIcDph);

private:
    /// Text of the cancellation request.
    static constexpr const char* kCancelText = "Ukoncenie blocku";

    Wrapper();
    /// Prepares the request `name` (arguments Args, bound to `target`) and runs it through `exec`,
    /// under the adapter's lock.
    template <typename... Args, typename Export, typename... Given>
    void send(const char* name, Export target, Given&&... given)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        Action<Args...> request(name, target, std::forward<Given>(given)...);
        exec(request);
    }
    /// As `send`, for a query that fills a result object (its last argument): the object's text.
    template <typename... Args, typename Export, typename... Given>
    std::string query(const char* name, Export target, Given&&... given)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        ResultObjectPtr result = makeResultObject();
        Action<Args..., SkarnResultObject*> request(name, target, std::forward<Given>(given)..., result.get());
        request.question = true;
        exec(request);
        return resultText(result.get());
    }
    void run(FunctionWrap& call, bool corrective);
    /// Inside a receipt once a close is asked: throws the request's error, sending nothing more.
    void endIfClosing(const std::string& request, int result);
    void reconnect();
    /// renewal: the link renewed (after a lost link or a missing answer, or as renewLink asks),
    /// whose open leaves the library's call log running. `boundOutput`: the PPEKK's output file is
    /// emptied first when it has grown past its limit.
    void openLink(bool renewal, bool boundOutput = true);
    /// The open `open` found nothing answering on this machine: starts the PPEKK unless a start is
    /// under way or due later, waits for its start script (within its bound), then for its answer.
    void startPartnerClientFor(FunctionWrap& open);
    void waitForPartnerClient(FunctionWrap& open);
    bool closing();
    /// The cancel check's answer; a cancel it withholds is logged with the request it was for.
    bool mayCancel(const std::string& request);
    /// Sets the library's repeat of refused command frames for the next request (see setRecordCheck).
    void holdRepeatRule();
    void cancelInner();
    /// `strict`: the answer only in the module's form (see readReceiptState).
    int32_t readStateInner(bool strict = false);
    int32_t readPpekCodeInner();
    int32_t firmwareLevel();
    /// readB41's seven texts from the fields of a "B41" answer (reads the rounding).
    std::array<std::string, 7> lastReceiptData(const std::vector<std::string>& fields);
    void itemRequest(const char* name, const std::string& commodity, const FormattedAmount& total, char vat,
                     const FormattedAmount& amount, const FormattedAmount& unitPrice, const std::string& unit,
                     const std::string* receiptNumber, int kind);
    void depositRequest(int slot, double amount, int operationType);

    std::recursive_mutex mutex_;
    bool opened = false;
    /// A request went unanswered: its link was closed and the next request opens a new one first.
    bool renewLink_ = false;
    /// The facts of the receipt under way (its run's), while a ReceiptScope lives; none outside.
    ReceiptUnderWay* receipt_ = nullptr;
    /// True while the receipt state is read for an error; a 52 to that read cannot carry a state.
    bool readingState_ = false;
    /// Set by openFM while it opens: a start script it meets is waited for after openFM has let go
    /// of its lock (see startPartnerClientFor).
    bool startScriptOutside_ = false;
    std::unordered_map<char, std::string> paymentNames_;
    // Not under mutex_: a request may hold that for as long as the waits the check ends.
    std::mutex closeCheckMutex_;
    std::function<bool()> closeCheck_;
    // Under closeCheckMutex_ as well, for the same reason.
    std::function<bool()> cancelCheck_;
    std::function<bool()> recordCheck_;
    std::atomic<int> closeEndsRequests_{0};
};

/// The text with each Windows-1250 character the fiscal module's code page 852 lacks replaced by
/// a look-alike ("EUR" for the euro sign, "..." for the ellipsis, '"' for curly quotes, '-' for
/// dashes); the caller cuts the result to its field.
std::string withModuleCharacters(std::string_view text);

/// Look-alikes put in, bytes below 0x20 removed, then cut to width + 3 per '~' left in the text.
std::string cleanLine(const std::string& text, int width);

}  // namespace Qorv
