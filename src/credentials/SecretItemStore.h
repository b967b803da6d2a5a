#pragma once

#include "model/Bytes.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orvanelle {

// A status of the item calls: 0 for success, a negative code for each kind of failure.
using SecretStoreStatus = std::int32_t;

struct SecretStoreStatusCode {
    static constexpr SecretStoreStatus success = 0;
    static constexpr SecretStoreStatus itemNotFound = -25300;
    static constexpr SecretStoreStatus duplicateItem = -25299;
    // No secret store can be reached (no Secret Service on the bus, no bus).
    static constexpr SecretStoreStatus notAvailable = -25291;
    // The item's collection is locked and cannot be unlocked without the user.
    static constexpr SecretStoreStatus interactionNotAllowed = -25308;
    // The user refused a prompt.
    static constexpr SecretStoreStatus userCanceled = -128;
    // Any other failure of the secret store.
    static constexpr SecretStoreStatus internalComponent = -2070;
};

// The comment stored with an item: the kind's raw value of the credential in `bytes`, or
// "unknown" when they are not a credential.
[[nodiscard]] std::string credentialKindRawValue(const Bytes& bytes);

// Raw access to one secret item per service and account. The three operations run the item
// calls of an implementation on the background executor given at construction, never on the
// caller's, and resume the caller on its own executor. They throw
// `SecretServiceCredentialStoreError`.
class SecretItemStore {
public:
    explicit SecretItemStore(boost::asio::any_io_executor background);
    virtual ~SecretItemStore() = default;
    SecretItemStore(const SecretItemStore&) = delete;
    SecretItemStore& operator=(const SecretItemStore&) = delete;

    // The item's bytes, or nothing when there is no item.
    [[nodiscard]] boost::asio::awaitable<std::optional<Bytes>> read(const std::string& service, const std::string& account);
    // Adds the item, or replaces the bytes and the comment of the one that exists.
    [[nodiscard]] boost::asio::awaitable<void> save(const Bytes& bytes, const std::string& service, const std::string& account);
    // Removes the item; succeeds when there is none. (`delete` is a keyword.)
    [[nodiscard]] boost::asio::awaitable<void> deleteItem(const std::string& service, const std::string& account);

protected:
    struct CopyResult {
        SecretStoreStatus status = SecretStoreStatusCode::success;
        std::optional<Bytes> data;  // nothing when the item holds no byte buffer
    };

    // The item calls of the secret store: look up, add, update and delete. They may block; they are called only on the
    // background executor. `comment` is the kind kept beside the bytes.
    virtual CopyResult itemCopyMatching(const std::string& service, const std::string& account) = 0;
    virtual SecretStoreStatus itemAdd(const std::string& service, const std::string& account, const Bytes& data,
                                   const std::string& comment) = 0;
    virtual SecretStoreStatus itemUpdate(const std::string& service, const std::string& account, const Bytes& data,
                                      const std::string& comment) = 0;
    virtual SecretStoreStatus itemDelete(const std::string& service, const std::string& account) = 0;

private:
    std::optional<Bytes> readNow(const std::string& service, const std::string& account);
    void saveNow(const Bytes& bytes, const std::string& service, const std::string& account);
    void deleteNow(const std::string& service, const std::string& account);

    boost::asio::any_io_executor background_;
};

}  // namespace orvanelle
