#pragma once
// The answer of ESC '!' 'R': the figures of a sales summary as one JSON document.

#include <string>

#include "db/SaleRecords.h"

/// The document of a summary: activities, dates, invoice total, negative items, recapitulation,
/// special regulations (with "VO" for the rest of the 0 % amount), tenders and VAT rates.
std::string buildSaleSummaryJson(const SaleSummary& summary);
