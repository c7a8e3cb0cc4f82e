// Command bills: the command of the bill in hand and its answer.

#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

void TolmarModel::processCommandBill() {}

}  // namespace tolmar::pn8100::bll
