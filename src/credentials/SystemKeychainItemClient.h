#pragma once

#include "credentials/KeychainItemClient.h"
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
class SystemKeychainItemClient final : public KeychainItemClient {
public:
    static constexpr std::string_view itemLabel = "Orvanelle OpenAI credential";

    // The schema name the composition root gives: the bundle identifier + ".GenericPassword".
    [[nodiscard]] static std::string schemaNameFor(const std::string& bundleIdentifier);

    SystemKeychainItemClient(boost::asio::any_io_executor background, platform::Logger logger, const std::string& schemaName);
    ~SystemKeychainItemClient() override;

protected:
    CopyResult itemCopyMatching(const std::string& service, const std::string& account) override;
    KeychainStatus itemAdd(const std::string& service, const std::string& account, const Bytes& data,
                           const std::string& comment) override;
    KeychainStatus itemUpdate(const std::string& service, const std::string& account, const Bytes& data,
                              const std::string& comment) override;
    KeychainStatus itemDelete(const std::string& service, const std::string& account) override;

private:
    struct Schema;

    platform::Logger logger_;
    std::unique_ptr<Schema> schema_;
};

}  // namespace orvanelle
