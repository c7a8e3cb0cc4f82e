// Answers of the message channel that the bill worker posts, and the message log.

#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

void TolmarModel::postToSender(uint32_t wParam, int64_t lParam) {
    platform::postMessage(senderWindow_.load(), messageId_.load(), wParam, lParam);
}

void TolmarModel::logWindowMessage(int32_t wParam, int32_t lParam) {
    if (!config_->debug) return;
    std::ofstream out = files_.openDebugMessageFile();
    const std::tm now = localTimeNow();
    char time[64];
    const std::size_t n = std::strftime(time, sizeof time, "(%d.%m.%Y %H:%M:%S)", &now);
    out << "H:" << decimalText(static_cast<long long>(applicationWindow()))
        << " A:" << decimalText(static_cast<long long>(clientWindow_.load()))
        << " R:" << decimalText(messageId_.load()) << " MSG_RE " << decimalText(wParam) << ", " << decimalText(lParam)
        << std::string_view(time, n);
}

}  // namespace tolmar::pn8100::bll
