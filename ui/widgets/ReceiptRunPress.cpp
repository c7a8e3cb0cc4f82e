/*
 * Holds back an operation while a bill is under way and tells the user so. keptForReceiptRun hands
 * the model the operation to run later, while refusedForReceiptRun only asks for the model's state
 * and keeps nothing. Both return true when the caller must not go on now, and false when it may,
 * as when there is no model.
 */
#include "ui/widgets/ReceiptRunPress.h"

#include <QPointer>

#include <utility>

#include "common/Lang.h"
#include "model/TolmarModel.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/MainThread.h"

using tolmar::pn8100::bll::ReceiptRunGate;

namespace {

void tell(const std::string& text)
{
    onMainThread([&] { dialogsLocator->messageBox(text, "ZR7700S", BoxFlags::Ok | BoxFlags::IconInformation); });
}

}  // namespace

bool keptForReceiptRun(tolmar::pn8100::bll::TolmarModel* model, const char* item, QObject* owner,
                       std::function<void()> again)
{
    if (!model)
        return false;
    const ReceiptRunGate::Admission admission =
        model->afterReceiptRun(item, [owner = QPointer<QObject>(owner), again = std::move(again)] {
            // The QPointer turns null when the owner is destroyed, so the kept operation is then
            // dropped; with a null owner it would not run at all.
            if (owner)
                runHandler(again);
        });
    if (admission == ReceiptRunGate::Admission::kept)
        tell(Lang::translate("keptForBill", "A bill is under way: this operation runs once the bill has ended."));
    // An admission that is neither kept nor now also stops the caller, but without a box.
    return admission != ReceiptRunGate::Admission::now;
}

bool refusedForReceiptRun(tolmar::pn8100::bll::TolmarModel* model, bool recordToo)
{
    if (!model || !(recordToo ? model->receiptUnderWay() : model->receiptRunOwned()))
        return false;
    tell(Lang::translate("refusedForBill", "A bill is under way, or its receipt waits to be settled: the receipt is "
                                           "not cancelled or corrected from here meanwhile, and nothing was sent to "
                                           "the fiscal module."));
    return true;
}
