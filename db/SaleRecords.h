#pragma once
// The values that cross between the sales database and its users: the sale to store, its
// correction, a stored sale read back, a report period and the totals of a period.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

/// The kind of a sale summary, passed as an int.
namespace SummaryKind {
enum : int { Daily = 0, Monthly = 1, Intermediate = 2, Interval = 3 };
}

/// One tender of a sale.
struct SaleTender {
    uint16_t tag = 0;    ///< tender tag of the receipt, 0 to 255
    double value = 0.0;  ///< amount paid with that tender
};

/// One item of a sale (free-text lines are not items).
struct SaleItem {
    char escSeq[5] = {};  ///< sequence code such as "3NNP": at most four characters, zero-terminated
    double amount = 0.0;  ///< item price
    int16_t vat = 0;      ///< VAT rate in whole percent; 0 for a business that is no VAT payer
    std::string name;
    std::string mj;  ///< unit of measure
    double quantity = 0.0;

    /// Keeps the first four characters of `sequence` in escSeq.
    void setEscSeq(const std::string& sequence);
};

/// One sale to store before its registration.
struct SaleRecord {
    char type = 0;        ///< 'b' sale, 'B' invoice payment, 'N' invalid document, 'v' withdrawal, 'V' deposit
    double amount = 0.0;  ///< receipt amount; negative for a withdrawal and an invoice reversal
    bool isParagon = false;
    std::vector<SaleTender> tenders;
    std::vector<SaleItem> items;
};

/// The registration result that corrects a stored sale.
struct SaleUpdate {
    int id = 0;                ///< Receipt row id; 1 or more
    std::string uid;
    std::string uniqueNumber;  ///< 11 digits when set: "%Y%m" and the receipt number of the month
    std::string okp;
    std::string transactionId;
    int errCode = 0;
    double rnd = 0.0;  ///< rounding to the payable total
    double amount = 0.0;
};

/// A stored sale as read back for synchronisation.
struct StoredSale {
    int id = 0;
    int errCode = 0;  ///< 1 = confirmed
    std::string uniqueNumber;
    std::string transactionId;  ///< empty when NULL
    std::tm date{};
    int number = 0;
    double amount = 0.0;
};

/// The period of a report.
struct Interval {
    enum Flag : uint8_t { ByDates = 1, ByNumbers = 2, ByMonth = 4 };

    int64_t fromTime = 0;  ///< first day, seconds since 1970 (local midnight)
    int64_t toTime = 0;    ///< last day, same unit; before fromTime (0 included) means today
    std::string numberFrom;  ///< first unique number (11 digits) or empty
    std::string numberTo;    ///< last unique number (11 digits) or empty
    uint8_t flags = 0;
    double fromDate = 0.0;  ///< first day as days since 1899-12-30 (for the fiscal module)
    double toDate = 0.0;
};

/// The totals of a period.
struct SaleSummary {
    struct VatTotal {
        double amount = 0.0;  ///< turnover including VAT
        double tax = 0.0;     ///< the VAT in it
    };
    struct Activity {
        uint32_t count = 0;
        double amount = 0.0;
    };
    struct NegativeTotal {
        int count = 0;
        double amount = 0.0;
    };

    std::tm dateFrom{};  ///< earliest sale; all zero when the period holds none
    uint32_t numberFrom = 0;
    std::tm dateTo{};
    uint32_t numberTo = 0;
    std::map<double, VatTotal> vats;  ///< by VAT rate in percent
    double invoiceAmount = 0.0;
    std::map<int16_t, double> tenders;                  ///< by tender tag
    std::map<char, Activity> activities;                ///< by receipt type letter
    std::map<std::string, NegativeTotal> negatives;     ///< by negative-item kind name
    std::map<std::string, double> specialRegulations;  ///< by special-regime name
    int kind = 0;  ///< a SummaryKind value
};
