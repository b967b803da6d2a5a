#pragma once

#include "platform/BrowserOpener.h"
#include "platform/network/BeastNetworkSession.h"
#include "platform/network/TlsConfiguration.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// A browser for sign-in tests that really visits what it is given, over real sockets: it loads
// the authorization page and follows its redirect to the application's loopback listener, the
// way a user who signs in would. It can also fail to open, or open and never come back.
class FakeBrowser final : public platform::BrowserOpener {
public:
    enum class Behaviour {
        follow,          // opens and follows the redirect
        openByHand,      // says it could not open; the user then opens the address by hand
        fail,            // says it could not open, and nobody opens the address
        openAndStay,     // opens, and the user never finishes
    };

    struct Visit {
        std::string url;
        std::optional<int> status;  // of the last page; nothing when a request failed
        std::string body;
        std::string error;
    };

    FakeBrowser(boost::asio::any_io_executor executor, std::optional<std::string> caFile, Behaviour behaviour = Behaviour::follow)
        : executor_(std::move(executor)),
          session_(std::make_shared<network::BeastNetworkSession>(
              executor_, std::make_shared<const network::TlsConfiguration>(std::move(caFile)), nullptr)),
          behaviour_(behaviour) {}

    boost::asio::awaitable<bool> open(std::string url) override {
        opened.push_back(url);
        if (behaviour_ == Behaviour::follow || behaviour_ == Behaviour::openByHand) {
            boost::asio::co_spawn(executor_, visit(url), boost::asio::detached);
        }
        co_return behaviour_ == Behaviour::follow || behaviour_ == Behaviour::openAndStay;
    }

    // Visits `url` and follows one redirect, as a user's browser does.
    boost::asio::awaitable<void> visit(std::string url) {
        Visit seen{url, std::nullopt, {}, {}};
        try {
            auto session = session_;
            network::HttpRequest first("GET", url, {}, {});
            auto response = co_await session->send(std::move(first));
            if (response.status == 302) {
                std::string location;
                for (const auto& [name, value] : response.headers) {
                    if (name == "Location" || name == "location") location = value;
                }
                network::HttpRequest second("GET", location, {}, {});
                response = co_await session->send(std::move(second));
            }
            seen.status = response.status;
            seen.body = response.body;
        } catch (const std::exception& error) {
            seen.error = error.what();
        }
        visits.push_back(std::move(seen));
    }

    std::vector<std::string> opened;
    std::vector<Visit> visits;

private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<network::BeastNetworkSession> session_;
    Behaviour behaviour_;
};

}  // namespace orvanelle::test
