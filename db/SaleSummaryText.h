#pragma once
// The printable text of a sales-database summary (Windows-1250, CR LF line ends).

#include <cstdint>
#include <string>
#include <vector>

#include "db/SaleRecords.h"

/// The report text of `summary` for a line width of `width` bytes (40 by default in the
/// configuration). `tenderNames` are the nine configured names ("tender0" to "tender8"); a
/// tender with tag n (1 to 8) is printed with name n - 1, other tags are left out.
/// Widths under 29 are outside the layout: dash runs and fields that would be negative are left
/// empty.
std::string formatSaleSummary(const SaleSummary& summary, int16_t width, const std::vector<std::string>& tenderNames);

/// The heading of a summary kind; "NULL" for an unknown kind.
std::string summaryTitle(int kind);

/// The name of a receipt type letter; "Nezaradené" for an unknown letter.
std::string receiptTypeName(char letter);
