#pragma once

#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanelle {

// Watches the output devices while a session plays on a chosen one, and reports once when that
// device is no longer listed. The sound server's sink events call `check()`; a slow poll is the
// safety net for an event that never came. Never reports after `cancel()` has returned.
class OutputDeviceWatcher : public std::enable_shared_from_this<OutputDeviceWatcher> {
public:
    using DeviceLister = std::function<std::vector<OutputDevice>()>;
    struct Timing {
        std::chrono::milliseconds firstPoll{1000};
        std::chrono::milliseconds interval{10'000};
    };

    OutputDeviceWatcher(OutputDeviceSelection selection, std::function<void()> onUnavailable,
                                   const boost::asio::any_io_executor& executor, DeviceLister listDevices,
                                   Timing timing, std::string queueLabel);

    void start();
    // Looks at the devices now, from any thread (a sink event).
    void check();
    void cancel();

    [[nodiscard]] const std::string& queueLabel() const { return queueLabel_; }

private:
    void schedule(std::chrono::milliseconds delay);
    void poll();
    // Reports when the device is gone; expects to run on the queue.
    void evaluate();

    const OutputDeviceSelection selection_;
    const std::function<void()> onUnavailable_;
    const DeviceLister listDevices_;
    const Timing timing_;
    const std::string queueLabel_;
    boost::asio::strand<boost::asio::any_io_executor> queue_;
    boost::asio::steady_timer timer_;

    // Held while a poll reports, and by `cancel()`: a cancel waits for a report in progress.
    std::mutex lock_;
    bool cancelled_ = false;
    bool hasReportedUnavailable_ = false;
};

}  // namespace orvanelle
