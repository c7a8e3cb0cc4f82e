#pragma once

#include "ekasa/ReceiptItem.h"

namespace EKasa {

/// The total and the VAT figures of an item list, computed at construction with the configured
/// VAT rates of that moment.
class ReceiptTotals {
public:
    /// FmException -512 when an exchange voucher leaves the total below 0.
    explicit ReceiptTotals(const ItemList& items);

    /// Sums `items` again; the rates are read from the configuration at every call.
    void compute(const ItemList& items);

    /// The list that was summed; not owned, must outlive the totals.
    const ItemList& items;
    double total = 0;
    /// VAT of the items of indexes 0 and 3.
    double basicVat = 0;
    /// VAT of the items of indexes 1 and 4.
    double reducedVat = 0;
    /// Sum of index 2.
    double taxFree = 0;
    double basicBase = 0;
    double reducedBase = 0;
    /// Sum of the items of type 2.
    double returnablePackaging = 0;
};

/// VAT contained in a gross sum at a rate in whole percent, in whole cents, halves away from zero.
int64_t vatCents(double sum, unsigned rate);

}  // namespace EKasa
