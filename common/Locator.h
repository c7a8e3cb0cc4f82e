#pragma once

#include <atomic>

/// A process-wide cell pointing at the current implementation of a service. It starts at a
/// static do-nothing object, so callers never test for absence; it owns nothing.
template <typename Service>
class Locator {
public:
    explicit constexpr Locator(Service* fallback) : fallback_(fallback), current_(fallback) {}
    Locator(const Locator&) = delete;
    Locator& operator=(const Locator&) = delete;

    /// Installs `service`; a null pointer installs the do-nothing object again.
    void install(Service* service) { current_.store(service ? service : fallback_); }
    Service& get() const { return *current_.load(); }
    Service* operator->() const { return current_.load(); }

private:
    Service* const fallback_;
    std::atomic<Service*> current_;
};
