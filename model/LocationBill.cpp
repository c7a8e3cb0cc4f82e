// A location bill: the eKasa location of a portable cash register handed to the fiscal module.

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"
#include "reports/text/BillTextBuilder.h"

namespace tolmar::pn8100::bll {

void TolmarModel::processLocationBill() {
    // The parser makes a location for every location bill; one without is refused like an
    // incomplete one.
    if (!bill_->location || !bill_->location->isComplete()) throw FmException(-507, "Nesprávne lokalizačné atribúty");
    // The bill's failure is logged once, with the code of the status, where the bill ends.
    try {
        Qorv::InputProcessor processor(adapter_, config_->outWidth);
        processor.setLocation(*bill_->location);
    } catch (const Qorv::InvalidResponseError& error) {
        throw FmException(static_cast<int16_t>(error.code()), error.what());
    } catch (const Qorv::Error& error) {
        throw FmException(-999, error.what());
    }
    // A fresh read, so the status shows the location bill ("GPS") and not the bill before it, also
    // after a held bill.
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        snapshotHeld_ = false;
    }
    if (infoCallback_) infoCallback_(refreshInfo(true));
}

bool TolmarModel::sendLocationBill(const EKasa::Location* location) {
    return onBill(std::make_unique<dal::BufferBillLoader>(locationBillText(location)));
}

}  // namespace tolmar::pn8100::bll
