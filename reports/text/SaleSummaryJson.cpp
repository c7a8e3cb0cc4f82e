/*
 * Builds the JSON answer of a sales summary from the figures already collected in it. Each group
 * of the summary becomes a list of small objects, and the totals of the recapitulation and of the
 * negative items are added up in the same passes. The lists are then put into one document object,
 * which is written out as text at the end.
 */
#include "reports/text/SaleSummaryJson.h"

#include <vector>

#include "reports/text/Json.h"

std::string buildSaleSummaryJson(const SaleSummary& summary) {
    std::vector<Json::Object> tenders;
    for (const auto& [tag, amount] : summary.tenders) {
        Json::Object tender;
        tender.add("amount", amount).add("tag", static_cast<short>(tag));
        tenders.push_back(tender);
    }

    std::vector<Json::Object> vats;
    std::vector<Json::Object> regulations;
    double bases = 0;
    double taxes = 0;
    for (const auto& [rate, total] : summary.vats) {
        // Amounts include tax: 120 with a tax of 20 gives a base of 100.
        const double base = total.amount - total.tax;
        Json::Object vat;
        vat.add("level", rate).add("amount", total.amount).add("tax", total.tax).add("base", base);
        vats.push_back(vat);
        bases += base;
        taxes += total.tax;
        // Special regulations split up the turnover of the zero rate, so they are listed only when
        // the summary has that rate; otherwise the list stays empty.
        if (rate == 0.0 && !summary.specialRegulations.empty()) {
            double rest = total.amount;
            for (const auto& [name, amount] : summary.specialRegulations) {
                Json::Object regulation;
                regulation.add("type", name).add("amount", amount);
                regulations.push_back(regulation);
                rest -= amount;
            }
            // What the named regulations leave over is listed as "VO": a zero-rate amount of 50
            // with one regulation of 30 adds an entry of 20. Nothing is added when they cover the
            // amount exactly.
            if (rest != 0) {
                Json::Object vo;
                vo.add("type", "VO").add("amount", rest);
                regulations.push_back(vo);
            }
        }
    }

    std::vector<Json::Object> activities;
    for (const auto& [letter, activity] : summary.activities) {
        Json::Object entry;
        entry.add("tag", letter).add("count", static_cast<unsigned int>(activity.count)).add("amount", activity.amount);
        activities.push_back(entry);
    }

    std::vector<Json::Object> items;
    int count = 0;
    float amount = 0;
    for (const auto& [name, negative] : summary.negatives) {
        Json::Object item;
        item.add("type", name).add("count", static_cast<unsigned int>(negative.count)).add("amount", negative.amount);
        items.push_back(item);
        count += negative.count;
        // The running total is narrowed to float after each item, so add receives a float here,
        // not a double.
        amount = static_cast<float>(amount + negative.amount);
    }
    Json::Object negatives;
    negatives.add("count", count).add("amount", amount).add("items", items);

    Json::Object recap;
    // Bases and taxes together give back the gross turnover; the invoice total is not part of the
    // VAT groups and is added separately.
    recap.add("base", bases).add("tax", taxes).add("amount", bases + taxes + summary.invoiceAmount);

    Json::Object document;
    document.add("negative", negatives)
        .add("dateFrom", summary.dateFrom)
        .add("dateTo", summary.dateTo)
        .add("invoiceAmount", summary.invoiceAmount)
        .add("tenders", tenders)
        .add("vats", vats)
        .add("activities", activities)
        .add("specialRegulations", regulations)
        .add("recap", recap);
    return document.toString();
}
