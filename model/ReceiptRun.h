#pragma once
// The owner of one fiscal receipt while it runs: from its record's write to the end of its bill
// (or, at a start, from the record found to its settling). While a run owns a receipt, a request
// of anyone else that would cancel or correct a receipt in the module (the window's document
// correction, the configuration dialog's fix-receipt button, reports, the drawer, the cancel menu
// item) waits for the run's end, so that nothing but the run acts on its receipt.
//
// Threads: any. The actions kept for the run's end run on the main loop (posted), or inline on the
// thread that ends the run when there is no main loop.

#include <functional>
#include <mutex>
#include <vector>

namespace tolmar::pn8100::bll {

class ReceiptRunGate {
public:
    /// Marks a run as owning its receipt for its lifetime.
    class Owner {
    public:
        explicit Owner(ReceiptRunGate& gate);
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

    private:
        ReceiptRunGate& gate_;
    };

    /// True while a run owns a receipt.
    bool owned() const;
    /// Runs `action` now when no run owns a receipt; otherwise once the run ends. False when kept.
    bool whenFree(std::function<void()> action);

private:
    void end();

    mutable std::mutex mutex_;
    int owners_ = 0;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace tolmar::pn8100::bll
