/*
 * Looks for one chosen uid in the lister's result, on a timer and on request, with the timer and
 * the lookups run on one strand. start() arms the timer, poll() looks and arms it again, and
 * check() posts an extra look. The object must be owned by a shared_ptr, since the handlers reach
 * it through weak_from_this().
 */
#include "audio/OutputDeviceWatcher.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace orvanelle {

namespace asio = boost::asio;

OutputDeviceWatcher::OutputDeviceWatcher(OutputDeviceSelection selection,
                                                               std::function<void()> onUnavailable,
                                                               const asio::any_io_executor& executor,
                                                               DeviceLister listDevices, Timing timing,
                                                               std::string queueLabel)
    : selection_(std::move(selection)),
      onUnavailable_(std::move(onUnavailable)),
      listDevices_(std::move(listDevices)),
      timing_(timing),
      queueLabel_(std::move(queueLabel)),
      queue_(asio::make_strand(executor)),
      timer_(queue_) {}

void OutputDeviceWatcher::start() {
    asio::dispatch(queue_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->schedule(self->timing_.firstPoll);
    });
}

void OutputDeviceWatcher::check() {
    asio::post(queue_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->evaluate();
    });
}

void OutputDeviceWatcher::cancel() {
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    // An Asio timer must not be used from two threads at once, so it is cancelled on the strand;
    // the strong self keeps it alive until then.
    asio::dispatch(queue_, [self = shared_from_this()] { self->timer_.cancel(); });
}

void OutputDeviceWatcher::schedule(std::chrono::milliseconds delay) {
    timer_.expires_after(delay);
    // The timer holds the watcher weakly: a dropped watcher stops polling.
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        if (error) return;
        if (auto self = weak.lock()) self->poll();
    });
}

void OutputDeviceWatcher::poll() {
    {
        std::lock_guard guard(lock_);
        if (cancelled_) return;
    }
    // evaluate() takes lock_ itself and std::mutex is not recursive, so poll() has given it up by
    // here.
    evaluate();
    schedule(timing_.interval);
}

void OutputDeviceWatcher::evaluate() {
    std::lock_guard guard(lock_);
    if (cancelled_ || hasReportedUnavailable_ || selection_.kind() == OutputDeviceSelection::Case::systemDefault) return;
    const auto devices = listDevices_();
    const bool present = std::any_of(devices.begin(), devices.end(), [this](const OutputDevice& device) {
        return device.uid == selection_.uid();
    });
    if (!present) {
        hasReportedUnavailable_ = true;
        // Runs with lock_ held, so the callback must not call cancel() on this thread: it would
        // wait for itself.
        onUnavailable_();
    }
}

}  // namespace orvanelle
