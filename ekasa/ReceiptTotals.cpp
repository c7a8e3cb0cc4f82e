/*
 * Adds up the items of a receipt and splits the sum into VAT and base amounts. Signed gross
 * amounts are first gathered by VAT rate index, then vatCents takes the tax out of each gathered
 * sum, so rounding happens per index and not per item.
 */
#include "ekasa/ReceiptTotals.h"

#include "common/FmException.h"
#include "common/Money.h"
#include "config/AppConfig.h"

namespace EKasa {

ReceiptTotals::ReceiptTotals(const ItemList& list) : items(list) {
    compute(list);
}

int64_t vatCents(double sum, unsigned rate) {
    // In whole cents so that exact half cents go away from zero (0.09 at 20 % is 0.015 -> 0.02).
    const int64_t cents = toCents(sum);
    const int64_t magnitude = cents < 0 ? -cents : cents;
    const int64_t r = rate;
    // VAT within a gross sum is gross * r / (100 + r); adding half the divisor before dividing
    // rounds it. 12.00 at 20 % gives (48000 + 120) / 240 = 200 cents.
    const int64_t vat = (2 * magnitude * r + (r + 100)) / (2 * (r + 100));
    return cents < 0 ? -vat : vat;
}

void ReceiptTotals::compute(const ItemList& list) {
    total = basicVat = reducedVat = taxFree = basicBase = reducedBase = returnablePackaging = 0;
    double sums[5] = {0, 0, 0, 0, 0};
    bool voucher = false;
    for (const auto& [item, line] : list) {
        if (!line.empty())
            continue;
        double amount = item.getPrice().value;
        // These types reduce the total whichever sign they were given: 5.00 becomes -5.00, and
        // -5.00 stays.
        if (amount > 0 && (item.type == ItemType::returnablePackaging || item.type == ItemType::returnedGoods ||
                           item.type == ItemType::discount))
            amount = -amount;
        const int32_t index = item.getVatRateIndex();
        // An amount with an index outside 0 to 4 still counts in the total but in none of the VAT
        // sums.
        if (index >= 0 && index < 5)
            sums[index] += amount;
        total += amount;
        if (item.type == ItemType::returnablePackaging)
            returnablePackaging += amount;
        if (item.type == ItemType::voucher)
            voucher = true;
    }
    // In whole cents: 1.05 + 2.05 - 3.10 is a little below 0 in binary but pays exactly.
    if (voucher && toCents(total) < 0)
        throw FmException(-512, "Voucher price minus items price has to equal zero");

    const std::array<uint16_t, 5> rates = globalConfiguration().getDphRates();
    int64_t vat[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        if (sums[i] != 0)
            vat[i] = vatCents(sums[i], rates[i]);
    // The two indexes are rounded separately before they are added: 0.09 on both at 20 % gives
    // 0.04, while 0.18 in one sum gives 0.03.
    basicVat = static_cast<double>(vat[0] + vat[3]) / 100.0;
    reducedVat = static_cast<double>(vat[1] + vat[4]) / 100.0;
    taxFree = sums[2];
    basicBase = sums[0] + sums[3] - basicVat;
    reducedBase = sums[1] + sums[4] - reducedVat;
}

}  // namespace EKasa
