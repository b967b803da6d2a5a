#pragma once

#include "credentials/SecretItemStore.h"
#include "platform/Logger.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvanelle {

// The item calls on the Secret Service (GNOME Keyring, KWallet) through libsecret. An item is one
// secret of the schema `schemaName` with the attributes "service", "account" and "kind" (the
// comment), in the default collection; there is at most one per service and account. A failure
// of the Secret Service (none on the bus, a locked collection, a refused prompt) becomes a status,
// and its cause goes to the log; secrets never do. The calls block, which is why the base class
// makes them only on the background executor.
class LibsecretItemStore final : public SecretItemStore {
public:
    static constexpr std::string_view itemLabel = "Orvanelle OpenAI credential";

    // The schema name the composition root gives: the application ID + ".GenericPassword".
    [[nodiscard]] static std::string schemaNameFor(const std::string& appIdentifier);

    LibsecretItemStore(boost::asio::any_io_executor background, platform::Logger logger, const std::string& schemaName);
    ~LibsecretItemStore() override;

    // Connects to the Secret Service and opens its session on `background` now, so that the first
    // read, soon after, does not wait for them: libsecret keeps that service for the whole process.
    // A failure is left for that read to meet.
    static void connectAhead(const boost::asio::any_io_executor& background);

protected:
    CopyResult itemCopyMatching(const std::string& service, const std::string& account) override;
    SecretStoreStatus itemAdd(const std::string& service, const std::string& account, const Bytes& data,
                           const std::string& comment) override;
    SecretStoreStatus itemUpdate(const std::string& service, const std::string& account, const Bytes& data,
                              const std::string& comment) override;
    SecretStoreStatus itemDelete(const std::string& service, const std::string& account) override;

private:
    struct Schema;

    boost::asio::any_io_executor background_;
    platform::Logger logger_;
    std::unique_ptr<Schema> schema_;
};

}  // namespace orvanelle
