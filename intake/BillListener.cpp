/*
 * Chooses the bill source by the runtime type of the settings.
 */
#include "intake/BillListener.h"

#include "config/AppConfig.h"
#include "intake/TcpBillListener.h"
#include "intake/TimerBillListener.h"

namespace tolmar::pn8100::dal {

std::unique_ptr<IBillListener> createBillListener(const ListenerConfig* config) {
    const std::string inputPath = globalConfiguration().paths.inputPath;
    // A null pointer makes both casts give null, so missing settings reach the final return, as
    // does a settings type that is neither of the two.
    if (const auto* timer = dynamic_cast<const TimerListenerConfig*>(config))
        return std::make_unique<TimerBillListener>(inputPath, timer->interval, timer->prefix);
    if (const auto* tcp = dynamic_cast<const TcpListenerConfig*>(config)) return std::make_unique<TcpBillListener>(*tcp);
    // No settings: the configuration's defaults of the timer settings.
    return std::make_unique<TimerBillListener>(inputPath, 200, std::string());
}

}  // namespace tolmar::pn8100::dal
