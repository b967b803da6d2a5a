#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

namespace orvanelle::ui {

// The execution context of the Qt event loop: Asio services for work that runs on it.
class QtMainContext : public boost::asio::execution_context {
public:
    QtMainContext() = default;
    ~QtMainContext() {
        shutdown();
        destroy();
    }
    QtMainContext(const QtMainContext&) = delete;
    QtMainContext& operator=(const QtMainContext&) = delete;

    // Functions run in the thread of this object, from the event loop.
    [[nodiscard]] QObject* receiver() { return &receiver_; }

private:
    QObject receiver_;
};

// An Asio executor that posts into the Qt event loop, so the view model's tasks run on the GUI
// thread. Never runs a function inline.
class QtMainExecutor {
public:
    explicit QtMainExecutor(QtMainContext& context) noexcept : context_(&context) {}

    template <typename Function>
    void execute(Function&& function) const {
        // Qt wants a copyable functor; Asio's handlers are move-only.
        auto shared = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
        QMetaObject::invokeMethod(context_->receiver(), [shared] { (*shared)(); }, Qt::QueuedConnection);
    }

    [[nodiscard]] boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
        return *context_;
    }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    [[nodiscard]] QtMainExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

    friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return a.context_ == b.context_; }
    friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return !(a == b); }

private:
    QtMainContext* context_;
};

static_assert(boost::asio::execution::is_executor_v<QtMainExecutor>);

}  // namespace orvanelle::ui
