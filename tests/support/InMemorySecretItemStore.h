/*
 * Keeps secret items in a map keyed by service and account, so a store can be tested without the
 * system behind it. Each protected item call takes the mutex, logs itself through record, and
 * returns a scripted status if there is one; only then does it look at the map. A test sets the
 * scene with putItem and the answer methods, then reads back items, calls and threads. One mutex
 * guards all of this state, so the item calls may run on a thread other than the test's.
 */
#pragma once

#include "credentials/SecretItemStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanelle::test {

// Secret items in memory. Each item call is recorded ("copy", "add", "update", "delete") with
// the thread it ran on; a test can make a call answer with a status of its choosing.
class InMemorySecretItemStore final : public SecretItemStore {
public:
    struct Item {
        Bytes data;
        std::string comment;
        friend bool operator==(const Item&, const Item&) = default;
    };

    using SecretItemStore::SecretItemStore;

    // Puts an item in place as another program (or an older version) might have left it.
    void putItem(const std::string& service, const std::string& account, const std::string& data,
                 const std::string& comment = "unknown") {
        std::lock_guard lock(mutex_);
        // Overwrites an item already there, unlike itemAdd, and neither logs a call nor looks at
        // scripted answers.
        items_[{service, account}] = Item{Bytes(data.begin(), data.end()), comment};
    }
    [[nodiscard]] std::optional<Item> item(const std::string& service, const std::string& account) const {
        std::lock_guard lock(mutex_);
        const auto found = items_.find({service, account});
        if (found == items_.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::size_t itemCount() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    // From now on, calls named `call` answer `status` and change nothing.
    void answer(const std::string& call, SecretStoreStatus status) {
        std::lock_guard lock(mutex_);
        // The status stays in force for each later call of that name until another replaces it.
        // Even success is scripted this way: after answer("add", success) an add reports success
        // and stores nothing.
        answers_[call] = status;
    }
    // A copy that succeeds but yields no byte buffer.
    void answerCopyWithoutData() {
        std::lock_guard lock(mutex_);
        // Nothing clears this flag, but a status scripted for "copy" still wins over it.
        copyWithoutData_ = true;
    }
    [[nodiscard]] std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Entry i belongs to entry i of calls(), because record appends to both under one lock.
    [[nodiscard]] std::vector<std::thread::id> callThreads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

protected:
    CopyResult itemCopyMatching(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        // Tests whether a status was scripted, not whether it is a failure.
        if (auto status = record("copy")) return CopyResult{*status, std::nullopt};
        // Comes before the lookup, so it reports success even for an item that does not exist.
        if (copyWithoutData_) return CopyResult{SecretStoreStatusCode::success, std::nullopt};
        const auto found = items_.find({service, account});
        if (found == items_.end()) return CopyResult{SecretStoreStatusCode::itemNotFound, std::nullopt};
        return CopyResult{SecretStoreStatusCode::success, found->second.data};
    }
    SecretStoreStatus itemAdd(const std::string& service, const std::string& account, const Bytes& data,
                           const std::string& comment) override {
        std::lock_guard lock(mutex_);
        if (auto status = record("add")) return *status;
        // A duplicate leaves the stored data and comment as they were.
        if (items_.contains({service, account})) return SecretStoreStatusCode::duplicateItem;
        items_[{service, account}] = Item{data, comment};
        return SecretStoreStatusCode::success;
    }
    SecretStoreStatus itemUpdate(const std::string& service, const std::string& account, const Bytes& data,
                              const std::string& comment) override {
        std::lock_guard lock(mutex_);
        if (auto status = record("update")) return *status;
        const auto found = items_.find({service, account});
        if (found == items_.end()) return SecretStoreStatusCode::itemNotFound;
        found->second = Item{data, comment};
        return SecretStoreStatusCode::success;
    }
    SecretStoreStatus itemDelete(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (auto status = record("delete")) return *status;
        // Keys are unique, so erase removes 0 or 1 items, and 0 means there was none.
        return items_.erase({service, account}) == 0 ? SecretStoreStatusCode::itemNotFound : SecretStoreStatusCode::success;
    }

private:
    // The caller must already hold mutex_, which is not recursive. Logging comes first, so calls
    // with a scripted answer appear in the log too.
    std::optional<SecretStoreStatus> record(const std::string& call) {
        calls_.push_back(call);
        threads_.push_back(std::this_thread::get_id());
        const auto scripted = answers_.find(call);
        if (scripted == answers_.end()) return std::nullopt;
        return scripted->second;
    }

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::map<std::string, SecretStoreStatus> answers_;
    bool copyWithoutData_ = false;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
};

}  // namespace orvanelle::test
