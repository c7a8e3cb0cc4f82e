// What the simulated fiscal module remembers, and how each command changes it.
#pragma once

#include "tools/fmsim/FmSim.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fmsim::detail {

// The simulator's reply to one frame.
struct Outcome {
    enum class Kind { Ack, Refuse, Answer };
    Kind kind = Kind::Ack;
    std::uint8_t error = 0;  // Refuse
    std::string answer;      // Answer: "" is sent as 04
};

class DeviceState {
public:
    explicit DeviceState(const Options& options);

    static bool isQuestion(std::uint8_t command);

    // Applies one frame (check byte good, addressed to us) and tells the reply; keeps the state file.
    Outcome handle(const Frame& frame);
    // Data of one good upload block that followed `frame`.
    void upload(const Frame& frame, const std::string& data);

    std::string variable(const std::string& code) const;
    std::string variableTemplate(const std::string& code) const;
    void setVariable(const std::string& code, std::string value);

    Document document() const;
    std::vector<Document> closedDocuments() const { return {closed_.begin(), closed_.end()}; }
    bool documentOpen() const { return current_.open; }
    int receiptNumber() const { return receiptNumber_; }
    void setReceiptNumber(int n) { receiptNumber_ = n; }
    int closureNumber() const { return closure_; }
    const std::map<char, VatRate>& vatRates() const { return vat_; }
    void setVatRate(char letter, int rate) { vat_[letter].rate = rate; }
    const std::map<int, std::string>& paymentNames() const { return paymentNames_; }
    void setPaymentName(int slot, std::string name) { paymentNames_[slot] = std::move(name); }
    const std::string& journal() const { return journal_; }
    void setJournal(std::string text) { journal_ = std::move(text); }
    const std::map<std::pair<std::uint8_t, std::string>, std::string>& graphics() const { return graphics_; }
    const std::string& qrText() const { return qr_; }
    const std::map<std::uint8_t, std::vector<std::string>>& settings() const { return settings_; }
    const std::map<int, int>& parameters() const { return parameters_; }
    const std::string& password() const { return password_; }
    bool fiscalized() const { return fiscalized_; }
    void setOffline(bool offline) { offline_ = offline; }
    void setNumberCancelled(bool numbered) { numberCancelled_ = numbered; }
    bool correctionPending() const { return correctionPending_; }
    void setCorrectionPending(bool pending) { correctionPending_ = pending; }

private:
    using Fields = std::vector<std::string>;
    Outcome apply(const Frame& frame);
    // Options::stateFile (StateFile.cpp): load throws when the file is there but unreadable; save
    // writes only when the storage differs from the file, and reports a failure on standard error
    // and keeps serving.
    void loadState();
    void saveState();
    std::string stateText() const;
    Outcome receiptCommand(std::uint8_t command, const Fields& f);
    Outcome itemLine(std::uint8_t command, const Fields& f);
    Outcome discountLine(std::uint8_t command, const Fields& f);
    Outcome payment(std::uint8_t command, const Fields& f);
    Outcome closeReceipt();
    Outcome correctDocument(const Fields& f);
    Outcome cancelReceipt(const Fields& f);
    Outcome setupCommand(std::uint8_t command, const Fields& f);
    Outcome reportCommand(std::uint8_t command, const Fields& f);
    Outcome question(std::uint8_t command, const Fields& f);
    Outcome refuse(std::uint8_t error) const;
    Outcome refuseState() const { return refuse(options_.errState); }
    Outcome refuseValue() const { return refuse(options_.errValue); }
    int receiptState() const;
    std::string expand(const std::string& text) const;
    void print(const std::string& line);
    void addToJournal(const std::string& text);
    void keepClosed(const Document& d);
    std::string structRecords(const std::vector<std::string>& records) const;
    const Document* findDocument(const std::string& numberText) const;

    Options options_;
    std::map<std::string, std::string> variables_;
    Document current_;            // open document (open == false when none)
    std::deque<Document> closed_;  // the last Options::keepDocuments closed documents
    std::optional<Document> lastReceipt_;  // the last receipt closed by 0x22 (registered)
    std::size_t closedCount_ = 0;  // documents closed since start, cancelled ones included
    int registered_ = 0;           // receipts registered since start
    double registeredTotal_ = 0;
    int unsent_ = 0;               // registered receipts without uid
    int sinceClosure_ = 0;         // receipts registered since the last Z closure, and their total
    double sinceClosureTotal_ = 0;
    std::vector<std::string> closures_;  // text of each Z closure, closure k at index k-1
    int receiptNumber_ = 0;        // number of the last registered receipt
    int closure_ = 0;
    std::map<char, VatRate> vat_;
    std::map<int, std::string> paymentNames_;
    std::string journal_;
    std::map<std::pair<std::uint8_t, std::string>, std::string> graphics_;
    std::string qr_;
    std::map<std::uint8_t, std::vector<std::string>> settings_;
    std::map<int, int> parameters_;
    std::string password_ = "0000";
    bool fiscalized_ = true;
    bool offline_ = false;
    bool numberCancelled_ = false;  // a cancelled receipt keeps its number
    // A refused closing left an invalid document that 0x95 corrects (kept in the protected storage).
    bool correctionPending_ = false;
    std::uint64_t seed_ = 0;       // mixed into uids and OKPs; random for a new state file
    std::string saved_;            // the state file's bytes as last read or written
};

}  // namespace fmsim::detail
