/*
 * Checks the error type that network code reports and the mapping that produces it. One group
 * walks the list of codes and compares each code's key and English text with the application's
 * localization table, then with what an error of that code returns from what(). The other group
 * feeds Asio, Beast and SSL error codes through classifyTransportError and transportError and
 * compares the resulting code and the detail kept for logs. The tests share only the list of codes
 * and open no sockets.
 */
#include "platform/network/TransportError.h"
#include "TestResources.h"
#include "platform/network/TransportErrorClassification.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orvanelle::network {
namespace {

using Code = TransportError::Code;
namespace asio = boost::asio;
namespace beast = boost::beast;

// Kept by hand, because C++ cannot enumerate an enum: a code left out here escapes the key and
// text checks below.
constexpr Code allCodes[] = {Code::cannotFindHost,      Code::dnsLookupFailed,        Code::timedOut,
                             Code::cannotConnectToHost, Code::networkConnectionLost,  Code::closedByPeer, Code::notConnectedToInternet,
                             Code::secureConnectionFailed, Code::badServerResponse,   Code::cancelled,
                             Code::other};

TEST(TransportError, EveryCodeHasItsOwnKeyAndAnEnglishTextInTheTable) {
    // The macro expands to a string literal naming the resource folder at build time, so the test
    // does not depend on the directory it is run from.
    std::ifstream file(std::string(ORVANELLE_RESOURCE_DIR) + "/localization/en.json");
    ASSERT_TRUE(file) << "en.json not found";
    std::stringstream contents;
    contents << file.rdbuf();
    const auto table = boost::json::parse(contents.str()).as_object();

    std::set<std::string> keys;
    for (auto code : allCodes) {
        auto text = TransportError::description(code);
        SCOPED_TRACE(text.key);
        // With a start position of 0, rfind can match at the very beginning only, so this is a
        // prefix test.
        EXPECT_EQ(text.key.rfind("network.error.", 0), 0u);
        EXPECT_FALSE(text.englishText.empty());
        // insert() returns false in `second` when the key is already in the set, which exposes two
        // codes sharing one key.
        EXPECT_TRUE(keys.insert(text.key).second) << "key used twice";
        const auto* entry = table.if_contains(text.key);
        // Stops the whole test, since the entry is dereferenced next; codes later in the list are
        // then not examined.
        ASSERT_NE(entry, nullptr) << "missing from en.json";
        EXPECT_EQ(std::string(entry->as_string()), text.englishText);
        TransportError error(code, "detail for logs");
        EXPECT_EQ(std::string(error.what()), text.englishText) << "the user sees the code's text, never the detail";
    }
}

// The context string differs while the code is the same, so equality must ignore the detail.
TEST(TransportError, ComparesByCodeOnly) {
    EXPECT_EQ(TransportError(Code::timedOut, "connect"), TransportError(Code::timedOut, "upgrade"));
    EXPECT_FALSE(TransportError(Code::timedOut) == TransportError(Code::cancelled));
}

TEST(TransportErrorClassification, MapsEachKindOfFailureToItsCode) {
    using boost::system::error_code;
    struct Case {
        error_code error;
        Code code;
    };
    // Neighbouring errors are kept apart: host_not_found is a definite answer,
    // host_not_found_try_again a failed lookup. No row yields closedByPeer: a bare websocket
    // closed error maps to networkConnectionLost.
    const Case cases[] = {
        {asio::error::host_not_found, Code::cannotFindHost},
        {asio::error::no_data, Code::cannotFindHost},
        {asio::error::host_not_found_try_again, Code::dnsLookupFailed},
        {asio::error::no_recovery, Code::dnsLookupFailed},
        {beast::error::timeout, Code::timedOut},
        {asio::error::timed_out, Code::timedOut},
        {asio::error::connection_refused, Code::cannotConnectToHost},
        {asio::error::host_unreachable, Code::cannotConnectToHost},
        {asio::error::network_unreachable, Code::notConnectedToInternet},
        {asio::error::network_down, Code::notConnectedToInternet},
        {asio::error::eof, Code::networkConnectionLost},
        {asio::error::connection_reset, Code::networkConnectionLost},
        {asio::error::broken_pipe, Code::networkConnectionLost},
        {asio::ssl::error::stream_truncated, Code::networkConnectionLost},
        {beast::http::error::partial_message, Code::networkConnectionLost},
        {beast::websocket::error::closed, Code::networkConnectionLost},
        {error_code(1, asio::error::get_ssl_category()), Code::secureConnectionFailed},
        {asio::ssl::error::unspecified_system_error, Code::secureConnectionFailed},
        {beast::websocket::error::upgrade_declined, Code::badServerResponse},
        {beast::websocket::error::bad_sec_accept, Code::badServerResponse},
        {beast::http::error::bad_version, Code::badServerResponse},
        {asio::error::operation_aborted, Code::cancelled},
        {beast::http::error::body_limit, Code::other},
        {beast::websocket::error::bad_frame_payload, Code::other},
        {asio::error::invalid_argument, Code::other},
    };
    for (const auto& c : cases) {
        // Names the failing row, as the rows share one pair of assertions.
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(classifyTransportError(c.error), c.code);
        EXPECT_EQ(transportError(c.error).detail(), c.error.message());
    }
}

TEST(TransportErrorClassification, ATooLargeMessageSaysSo) {
    auto error = transportError(beast::websocket::error::message_too_big);
    EXPECT_EQ(error.code(), Code::other);
    EXPECT_EQ(error.detail(), "message too big");
}

}  // namespace
}  // namespace orvanelle::network
