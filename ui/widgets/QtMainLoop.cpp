/*
 * Brings work and timers from any thread onto the thread this object lives in. post queues a call
 * that checks stopped_ again when it runs, and waitUntil spins a nested event loop that goes on
 * serving such calls. Timers take two steps: armTimer and disarmTimer record a wish with a new
 * generation under timerMutex_, then applyTimer, on the main thread, makes running_ match it and
 * touches the QTimer without holding the lock.
 */
#include "ui/widgets/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "ui/widgets/Handler.h"

QtMainLoop::QtMainLoop() = default;

QtMainLoop::~QtMainLoop() { stop(); }

void QtMainLoop::post(std::function<void()> work)
{
    if (stopped_)
        return;
    // Moves the work out and captures by reference, so a hook must call it at most once and before
    // post returns.
    const auto queue = [&] {
        QMetaObject::invokeMethod(
            this,
            [this, work = std::move(work)] {
                if (!stopped_)
                    runHandler(work);
            },
            Qt::QueuedConnection);
    };
    // The hook is copied under the lock and called outside it, so it may itself post or be
    // replaced meanwhile without a deadlock.
    std::shared_ptr<const PostHook> hook;
    {
        std::lock_guard<std::mutex> lock(postHookMutex_);
        hook = postHook_;
    }
    if (hook)
        (*hook)(queue);
    else
        queue();
}

void QtMainLoop::setPostHookForTests(PostHook hook)
{
    std::lock_guard<std::mutex> lock(postHookMutex_);
    postHook_ = hook ? std::make_shared<const PostHook>(std::move(hook)) : nullptr;
}

bool QtMainLoop::isMainThread() const { return QThread::currentThread() == thread(); }

bool QtMainLoop::stopped() const { return stopped_; }

void QtMainLoop::stop()
{
    // Set before the wake-up, so a woken caller that asks stopped() gets true.
    stopped_ = true;
    wakeSyncWaiters();
}

void QtMainLoop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds poll)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    // The first timeout that finds done() true ends the loop, so the wait can outlast the
    // condition by about one poll, 10 ms by default.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // GLib's dispatcher sends no posted work that was already queued when the work this wait
        // runs inside was sent (a worker's sync queued behind the close that waits for it): sent here.
        QCoreApplication::sendPostedEvents();
        if (done())
            loop.quit();
    });
    check.start(static_cast<int>(poll.count()));
    loop.exec();
}

void QtMainLoop::armTimer(TimerId id, std::chrono::milliseconds interval, std::function<void()> tick)
{
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        TimerWish& wish = wishes_[id];
        ++wish.generation;
        wish.active = true;
        wish.interval = interval;
        wish.tick = std::move(tick);
    }
    if (isMainThread())
        applyTimer(id);
    else
        QMetaObject::invokeMethod(this, [this, id] { applyTimer(id); }, Qt::QueuedConnection);
}

void QtMainLoop::disarmTimer(TimerId id)
{
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        auto found = wishes_.find(id);
        if (found == wishes_.end())
            return;
        ++found->second.generation;
        found->second.active = false;
        found->second.tick = nullptr;
    }
    if (isMainThread())
        applyTimer(id);
    else
        QMetaObject::invokeMethod(this, [this, id] { applyTimer(id); }, Qt::QueuedConnection);
}

void QtMainLoop::applyTimer(TimerId id)
{
    TimerWish wish;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        auto found = wishes_.find(id);
        if (found == wishes_.end())
            return;
        wish = found->second;
        // A later arm then begins at generation 1 again. That cannot match an old number, because
        // running_ loses its entry below too.
        if (!wish.active)
            wishes_.erase(found);
    }
    RunningTimer& running = running_[id];
    // If a worker arms twice before the main thread gets to it, generations 1 and 2 leave two
    // queued calls: the first applies 2, the second finds 2 in place and returns without
    // restarting the interval.
    if (running.timer && running.generation == wish.generation)
        return;  // an older request arriving late
    running.generation = wish.generation;
    if (!wish.active) {
        if (running.timer) {
            running.timer->stop();
            // The connection carries the old id; left in place, it would fire for that id when the
            // spare timer serves another.
            running.timer->disconnect();
            spare_.push_back(std::move(running.timer));
        }
        running_.erase(id);
        return;
    }
    running.tick = wish.tick;
    if (!running.timer) {
        if (spare_.empty()) {
            running.timer = std::make_unique<QTimer>();
            running.timer->setTimerType(Qt::PreciseTimer);
        } else {
            running.timer = std::move(spare_.back());
            spare_.pop_back();
        }
        // Looks the entry up at each timeout, so re-arming with another tick needs no new
        // connection.
        QObject::connect(running.timer.get(), &QTimer::timeout, this, [this, id] {
            const auto found = running_.find(id);
            if (found == running_.end())
                return;
            const std::function<void()> tick = found->second.tick;  // the tick may change the timer
            runHandler(tick);
        });
    }
    // Starting a running QTimer restarts it, so a re-armed timer counts a full interval from here.
    running.timer->start(static_cast<int>(wish.interval.count()));
}
