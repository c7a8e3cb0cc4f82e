#pragma once
// What the report layer offers beside the model's own members: the sales summary printed as a
// non-fiscal document, the text document print, and the two JSON documents read through the model.

#include <functional>
#include <string>

#include "db/SaleRecords.h"

namespace tolmar::pn8100::bll {

class TolmarModel;

/// Reads the CHDU serial number (FmException -1006 when it is empty or "null", the reader not
/// called), has the reader fetch the summary, formats it and prints it as a text document.
/// Failures after the serial number are logged -999 and passed on.
void printSalesSummary(TolmarModel& model, const std::function<SaleSummary(const char*)>& reader);

/// Frames the text with the identification header, header and footer, a line end and a partial
/// cut, parses it as an ESC 'n' bill and prints it. Failures are logged -999 and passed on.
void printTextDocument(TolmarModel& model, const std::string& text);

/// The status document of the PPEKK (ESC '!' 's'), read through the model.
std::string buildQorvStatusJson(TolmarModel& model);

/// The document of the last registered bill (ESC '!' 'I') from the held snapshot.
std::string buildBillResultJson(TolmarModel& model);

}  // namespace tolmar::pn8100::bll
