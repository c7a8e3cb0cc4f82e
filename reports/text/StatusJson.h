#pragma once
// The JSON answers of ESC '!' 's' (state of the protected storage and the printer) and ESC '!' 'I'
// (the last registered bill).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/be/FullInfo.h"

namespace Qorv {
struct PrinterStatus;
}

/// What the status document reads, in the order it reads it. The model implements it over its
/// device operations; any read may throw, and then no document is made.
class QorvStatusSource {
public:
    /// The eleven texts of the protected-storage information (text 0 the type, 1 the version,
    /// 5 and 6 total and free space).
    virtual std::vector<std::string> chduInfo() = 0;
    /// "ddmmyyyy".
    virtual std::string certificateExpiry() = 0;
    /// The link answers its state query and the printer is online and not in error.
    virtual bool printerReady() = 0;
    /// The CHDU serial number (first text of the fiscal-module information).
    virtual std::string serialNumber() = 0;
    /// receiptNumber of the held snapshot.
    virtual std::string lastReceipt() = 0;
    virtual int32_t offlineCount() = 0;

protected:
    ~QorvStatusSource() = default;
};

/// The status document in its fixed member order; the empty text when text 0 of the
/// protected-storage information is empty (nothing else is read then). Quoted values are escaped
/// as the JSON writer escapes texts; a bare value that is not a decimal number is written as 0.
std::string buildQorvStatusJson(QorvStatusSource& source);

/// The bill-result document of a snapshot, in key order. `vatRates` are the configured rates of
/// levels 1 to 3. A monthNumber that is no decimal integer throws std::invalid_argument (or
/// std::out_of_range beyond 32 bits).
std::string buildBillResultJson(const tolmar::pn8100::be::FullInfo& info, const std::array<uint16_t, 3>& vatRates);

/// The printer-ready rule of the status document: online (fourth flag) and ready (sixth flag clear).
bool isPrinterReady(const Qorv::PrinterStatus& status);

/// "ddmmyyyy..." as "yyyy-mm-dd"; a text shorter than eight characters gives the empty text.
std::string certificateDateIso(const std::string& expiry);

/// True for an optional '-', digits, and optionally '.' and digits.
bool isDecimalNumberText(const std::string& text);
