#pragma once
// A window's operation that can reach the fiscal module, pressed while a receipt's run owns its
// receipt: kept for the run's end (one per item) or, bound to that receipt, refused; either way the
// press says so at once (its box on the main thread).

#include <functional>

class QObject;

namespace tolmar::pn8100::bll {
class TolmarModel;
}

/// True when the operation `item` must not go on now: it is kept for the end of the receipt's run
/// (the box says so) or the program is closing. The kept `again` (the operation's handler) runs
/// through runHandler once the run has ended, while `owner` lives, and asks the gate itself anew.
/// False without a model.
bool keptForReceiptRun(tolmar::pn8100::bll::TolmarModel* model, const char* item, QObject* owner,
                       std::function<void()> again);

/// True, with a box, when an operation on the receipt under way (its cancel, its correction) is
/// refused: while a receipt's run owns its receipt, and with `recordToo` also while a receipt's
/// record is kept. Nothing is kept.
bool refusedForReceiptRun(tolmar::pn8100::bll::TolmarModel* model, bool recordToo = false);
