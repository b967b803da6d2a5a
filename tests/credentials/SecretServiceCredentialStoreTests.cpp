/*
 * Checks how one OpenAI credential is kept as JSON in a single secret item, using an in-memory
 * item store in place of a real keyring. The fixture turns each coroutine into a plain call: run()
 * spawns it on the harness, drives the loop until idle and rethrows its error, which errorOf()
 * then turns into a comparable value. Tests look past the store at the raw item and at the list of
 * item calls, so they pin the stored form and the sequence of steps as well as the result. The
 * closing tests need no fixture and cover reading the kind from bytes and the error texts.
 */
#include "TestResources.h"
#include "credentials/SecretServiceCredentialStore.h"
#include "credentials/SecretServiceCredentialStoreError.h"
#include "support/InMemorySecretItemStore.h"
#include "support/IoHarness.h"

#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using Kind = OpenAICredentialKind;
using Error = SecretServiceCredentialStoreError;

// The sk- prefix separates the two kinds: an API key needs it and a ChatGPT token must not have
// it. Tests swap these two values to get a credential that fails the rules.
const std::string kApiKey = "sk-test-0123456789abcdef";
const std::string kToken = "chatgpt-access-token-0123456789";

class SecretServiceCredentialStoreTest : public testing::Test {
protected:
    // Runs one store operation to its end on the harness and rethrows what it threw.
    template <typename T>
    T run(std::function<asio::awaitable<T>()> operation) {
        // Filled by the coroutine only on success; the checks below throw first in the other
        // cases, so the final dereference has a value.
        std::optional<T> result;
        auto outcome = harness.spawn([&]() -> asio::awaitable<void> { result = co_await operation(); });
        harness.runUntilIdle();
        // Idle means nothing is left to run on the harness, not that the operation ended. One that
        // waits for another thread would land here, which is why the thread pool test drives the
        // loop with runUntil() instead.
        if (!outcome->done) throw std::logic_error("the operation never finished");
        if (outcome->error) std::rethrow_exception(outcome->error);
        return std::move(*result);
    }
    // A lambda gives the template nothing to deduce T from, so a call without an explicit type
    // picks this overload. Operations with a result must name it, as load() does.
    void run(std::function<asio::awaitable<void>()> operation) {
        auto outcome = harness.spawn(std::move(operation));
        harness.runUntilIdle();
        if (!outcome->done) throw std::logic_error("the operation never finished");
        if (outcome->error) std::rethrow_exception(outcome->error);
    }

    std::optional<OpenAICredential> load() {
        return run<std::optional<OpenAICredential>>([this] { return store.loadCredential(); });
    }
    void save(const OpenAICredential& credential) {
        run([this, credential] { return store.saveCredential(credential); });
    }
    void clear() {
        run([this] { return store.clearCredential(); });
    }
    // The error an operation threw, or nothing when it succeeded.
    static std::optional<Error> errorOf(const std::function<void()>& operation) {
        // Only the store's own error type is caught. The logic_error from run() passes through, so
        // an operation that hangs fails the test and is not taken for a result.
        try {
            operation();
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    // Reads the item under the same service and account as the store, but not through it, so tests
    // see the exact bytes and comment that were written.
    std::optional<test::InMemorySecretItemStore::Item> storedItem() const {
        return secretItems->item(service, std::string(SecretServiceCredentialStore::defaultAccount));
    }
    // Plants raw text without the store's trimming and checks, which is how malformed items get
    // in. It is not recorded in calls().
    void putItem(const std::string& json) {
        secretItems->putItem(service, std::string(SecretServiceCredentialStore::defaultAccount), json);
    }
    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // Members are built in declaration order: secretItems takes its executor from harness, and
    // store takes service and secretItems. Moving harness below them would use it before it
    // exists.
    test::IoHarness harness;
    const std::string service = SecretServiceCredentialStore::serviceFor("app.orvanelle.Orvanelle");
    std::shared_ptr<test::InMemorySecretItemStore> secretItems =
        std::make_shared<test::InMemorySecretItemStore>(harness.io.get_executor());
    SecretServiceCredentialStore store{service, std::string(SecretServiceCredentialStore::defaultAccount), secretItems};
};

TEST_F(SecretServiceCredentialStoreTest, SavesTheTrimmedCredentialInOneItemAndLoadsItBack) {
    EXPECT_EQ(service, "app.orvanelle.Orvanelle.openai-credential");

    save(OpenAICredential(Kind::apiKey, "  " + kApiKey + " \n"));
    ASSERT_TRUE(storedItem());
    // Companions that are absent are left out of the JSON altogether and not written as null.
    EXPECT_EQ(text(storedItem()->data), R"({"kind":"api_key","value":")" + kApiKey + R"("})");
    EXPECT_EQ(storedItem()->comment, "api_key");
    EXPECT_EQ(load(), OpenAICredential(Kind::apiKey, kApiKey));

    // Companions are trimmed too; one that trims to nothing stays present and empty.
    save(OpenAICredential(Kind::chatGPTAccessToken, "\t" + kToken, " id-token\n", " \n", 1700000000));
    const OpenAICredential normalized(Kind::chatGPTAccessToken, kToken, "id-token", "", 1700000000);
    EXPECT_EQ(load(), normalized);
    EXPECT_EQ(secretItems->itemCount(), 1U);
    EXPECT_EQ(storedItem()->comment, "chatgpt_access_token");
    // The first save adds and the load copies. The second save tries add again, finds a duplicate
    // and falls back to update, and the last load copies. The direct looks through storedItem() do
    // not count.
    EXPECT_EQ(secretItems->calls(), (std::vector<std::string>{"add", "copy", "add", "update", "copy"}));
}

TEST_F(SecretServiceCredentialStoreTest, RefusesAnImplausibleCredentialBeforeWritingAnything) {
    // A valid item is in place first, so the load after the refusals can show that none of them
    // touched it.
    putItem(R"({"kind":"api_key","value":")" + kApiKey + R"("})");
    // In order: an API key of 19 characters, one with a space inside, one without the prefix, a
    // ChatGPT token that has the prefix, a token of 19 characters, and one that trims to nothing.
    // Good companions do not rescue a bad value.
    const std::vector<OpenAICredential> refused = {
        OpenAICredential(Kind::apiKey, "sk-" + std::string(16, 'a')),
        OpenAICredential(Kind::apiKey, "sk-0123456789 abcdefgh"),
        OpenAICredential(Kind::apiKey, kToken),
        OpenAICredential(Kind::chatGPTAccessToken, kApiKey),
        OpenAICredential(Kind::chatGPTAccessToken, std::string(19, 'x'), "id", "refresh"),
        OpenAICredential(Kind::chatGPTAccessToken, " \n "),
    };
    for (const auto& credential : refused) {
        SCOPED_TRACE(credential.value);
        EXPECT_EQ(errorOf([&] { save(credential); }), Error::invalidCredential());
    }
    // The check comes before any contact with the item store, so not even a read is made.
    EXPECT_TRUE(secretItems->calls().empty());
    EXPECT_EQ(load(), OpenAICredential(Kind::apiKey, kApiKey));

    // At 20 characters the token is accepted, one more than the refused one, which fixes the lower
    // bound.
    save(OpenAICredential(Kind::chatGPTAccessToken, std::string(20, 'x')));
    EXPECT_EQ(load(), OpenAICredential(Kind::chatGPTAccessToken, std::string(20, 'x')));
}

TEST_F(SecretServiceCredentialStoreTest, LoadingOrClearingAnEmptyStoreSucceeds) {
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_NO_THROW(clear());
    save(OpenAICredential(Kind::apiKey, kApiKey));
    clear();
    EXPECT_EQ(secretItems->itemCount(), 0U);
    EXPECT_EQ(load(), std::nullopt);
    // The item is already gone after the earlier clear, and clearing again still succeeds, so
    // callers need not ask first whether anything is stored.
    EXPECT_NO_THROW(clear());
}

TEST_F(SecretServiceCredentialStoreTest, ReportsAStoredItemThatIsNotAValidCredentialAndKeepsIt) {
    struct Case {
        std::string json;
        Error error;
    };
    // The first six cannot be turned into a credential: empty, not JSON, an unknown kind, a
    // missing value, a number as value, and a lone \xC3 byte that is not valid UTF-8. The last two
    // decode well but break the rules: an API key of ten characters, and an API key filed as a
    // ChatGPT token.
    const std::vector<Case> cases = {
        {"", Error::couldNotDecodeCredential()},
        {"{not json", Error::couldNotDecodeCredential()},
        {R"({"kind":"password","value":")" + kApiKey + R"("})", Error::couldNotDecodeCredential()},
        {R"({"kind":"api_key"})", Error::couldNotDecodeCredential()},
        {R"({"kind":"api_key","value":42})", Error::couldNotDecodeCredential()},
        {"{\"kind\":\"api_key\",\"value\":\"sk-\xC3\"}", Error::couldNotDecodeCredential()},
        {R"({"kind":"api_key","value":"sk-1234567"})", Error::invalidStoredCredential()},
        {R"({"kind":"chatgpt_access_token","value":")" + kApiKey + R"("})", Error::invalidStoredCredential()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        putItem(testCase.json);
        EXPECT_EQ(errorOf([&] { load(); }), testCase.error);
        ASSERT_TRUE(storedItem());
        // A failed load must neither delete nor rewrite the item; it stays byte for byte until the
        // user clears or replaces it.
        EXPECT_EQ(text(storedItem()->data), testCase.json);
    }
    // A new credential replaces it.
    save(OpenAICredential(Kind::apiKey, kApiKey));
    EXPECT_EQ(load(), OpenAICredential(Kind::apiKey, kApiKey));
}

TEST_F(SecretServiceCredentialStoreTest, LoadsTheCredentialExactlyAsStored) {
    // Another writer left white space around; the rules trim for the test, the value stays as it was.
    putItem(R"({"kind":"api_key","value":" )" + kApiKey + R"(\n","refreshToken":null})");
    // In the raw literal the \n reaches the JSON parser as an escape and becomes a real newline. A
    // null refreshToken reads the same as one that is absent.
    EXPECT_EQ(load(), OpenAICredential(Kind::apiKey, " " + kApiKey + "\n"));
}

TEST_F(SecretServiceCredentialStoreTest, SecretStoreFailuresReachTheCallerAsAccessErrors) {
    enum class Operation { load, save, clear };
    struct Case {
        std::string name;
        // Statuses to return for the named calls; calls not listed here act on the in-memory store
        // as usual.
        std::vector<std::pair<std::string, SecretStoreStatus>> answers;
        Operation operation;
        std::optional<Error> error;
        std::vector<std::string> calls;
    };
    // In "update finds the item gone" only the add is scripted. The update then really runs
    // against an empty store and gets itemNotFound by itself, and unlike in a delete this counts
    // as an error.
    const std::vector<Case> cases = {
        {"read, no service", {{"copy", SecretStoreStatusCode::notAvailable}}, Operation::load,
         Error::storeStatus(SecretStoreStatusCode::notAvailable), {"copy"}},
        {"read, locked", {{"copy", SecretStoreStatusCode::interactionNotAllowed}}, Operation::load,
         Error::storeStatus(SecretStoreStatusCode::interactionNotAllowed), {"copy"}},
        {"add refused", {{"add", SecretStoreStatusCode::userCanceled}}, Operation::save,
         Error::storeStatus(SecretStoreStatusCode::userCanceled), {"add"}},
        {"update after a duplicate fails with its own status",
         {{"add", SecretStoreStatusCode::duplicateItem}, {"update", SecretStoreStatusCode::notAvailable}}, Operation::save,
         Error::storeStatus(SecretStoreStatusCode::notAvailable), {"add", "update"}},
        {"update finds the item gone", {{"add", SecretStoreStatusCode::duplicateItem}}, Operation::save,
         Error::storeStatus(SecretStoreStatusCode::itemNotFound), {"add", "update"}},
        {"delete of nothing", {{"delete", SecretStoreStatusCode::itemNotFound}}, Operation::clear, std::nullopt, {"delete"}},
        {"delete fails", {{"delete", SecretStoreStatusCode::internalComponent}}, Operation::clear,
         Error::storeStatus(SecretStoreStatusCode::internalComponent), {"delete"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new client for each case, so scripted answers and recorded calls do not leak into the
        // next.
        auto client = std::make_shared<test::InMemorySecretItemStore>(harness.io.get_executor());
        for (const auto& [call, status] : testCase.answers) client->answer(call, status);
        SecretServiceCredentialStore failing(service, "default", client);
        const auto error = errorOf([&] {
            switch (testCase.operation) {
                case Operation::load: run<std::optional<OpenAICredential>>([&] { return failing.loadCredential(); }); break;
                case Operation::save: {
                    const OpenAICredential credential(Kind::apiKey, kApiKey);
                    run([&] { return failing.saveCredential(credential); });
                    break;
                }
                case Operation::clear: run([&] { return failing.clearCredential(); }); break;
            }
        });
        EXPECT_EQ(error, testCase.error);
        if (error) {
            // Every status shares one text for the user; the status itself shows only when errors
            // are compared.
            EXPECT_STREQ(error->what(), "Could not access the saved OpenAI credential.");
        }
        // Pins that nothing is retried and that only a duplicate leads on to update: after
        // userCanceled the list ends at "add".
        EXPECT_EQ(client->calls(), testCase.calls);
    }
}

TEST_F(SecretServiceCredentialStoreTest, AnItemWithoutBytesCannotBeRead) {
    secretItems->answerCopyWithoutData();
    // A missing payload is an unreadable item, not an empty store, so the load fails where it
    // could have returned nothing.
    EXPECT_EQ(errorOf([&] { load(); }), Error::couldNotDecodeCredential());
}

TEST_F(SecretServiceCredentialStoreTest, ItemCallsRunOnTheBackgroundExecutorAndCallersResumeOnTheirOwn) {
    asio::thread_pool background(1);
    // The item store gets the pool's executor while the coroutine runs on the harness, so each
    // operation has to cross to the other thread and back.
    auto client = std::make_shared<test::InMemorySecretItemStore>(background.get_executor());
    SecretServiceCredentialStore pooled(service, "default", client);
    const OpenAICredential credential(Kind::apiKey, kApiKey);
    std::vector<bool> resumedOnCaller;
    std::optional<OpenAICredential> loaded;
    auto outcome = harness.spawn([&]() -> asio::awaitable<void> {
        co_await pooled.saveCredential(credential);
        // Recorded right after each await, as this is where a caller would find itself on the
        // pool's thread if the store did not switch back.
        resumedOnCaller.push_back(harness.io.get_executor().running_in_this_thread());
        loaded = co_await pooled.loadCredential();
        resumedOnCaller.push_back(harness.io.get_executor().running_in_this_thread());
        co_await pooled.clearCredential();
        resumedOnCaller.push_back(harness.io.get_executor().running_in_this_thread());
    });
    ASSERT_TRUE(harness.runUntil([&] { return outcome->done; }));
    // Waits for the pool's thread to finish before the test reads what that thread recorded in the
    // client.
    background.join();
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(loaded, credential);
    EXPECT_EQ(resumedOnCaller, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(client->calls(), (std::vector<std::string>{"add", "copy", "delete"}));
    // The harness is driven by the test's own thread, so a matching id would mean a blocking item
    // call ran on the caller's loop.
    for (const auto& thread : client->callThreads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(CredentialKindRawValue, IsTheKindOfTheCredentialInTheBytesOrUnknown) {
    // The kind counts only if the bytes decode as a whole: a known kind without a value is
    // "unknown". The plausibility rules do not apply, since the value "x" is far too short to be
    // saved and its kind is still reported.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"kind":"api_key","value":"x"})", "api_key"},
        {R"({"kind":"chatgpt_access_token","value":"x","idToken":null})", "chatgpt_access_token"},
        {R"({"kind":"chatgpt_access_token"})", "unknown"},
        {R"({"kind":"other","value":"x"})", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [json, comment] : cases) {
        EXPECT_EQ(credentialKindRawValue(Bytes(json.begin(), json.end())), comment) << json;
    }
}

TEST(SecretServiceCredentialStoreError, TextsAreInTheTableAndErrorsCompareByCaseAndStatus) {
    std::ifstream file(std::string(ORVANELLE_RESOURCE_DIR) + "/localization/en.json");
    std::stringstream contents;
    contents << file.rdbuf();
    // If the file cannot be opened the text is empty and parse throws, so a missing table fails
    // the test here.
    const auto table = boost::json::parse(contents.str()).as_object();
    struct Case {
        Error error;
        std::string key;
        std::string english;
    };
    const std::vector<Case> cases = {
        {Error::storeStatus(-25291), "error.savedCredentialAccess", "Could not access the saved OpenAI credential."},
        {Error::invalidCredential(), "error.validOpenAICredential", "Enter a valid OpenAI credential."},
        {Error::invalidStoredCredential(), "error.savedCredentialInvalid",
         "The saved OpenAI credential is no longer valid. Clear it in settings, then add a new one."},
        {Error::couldNotDecodeCredential(), "error.savedCredentialUnreadable",
         "The saved OpenAI credential could not be read. Clear it in settings, then add a new one."},
    };
    for (const auto& testCase : cases) {
        // Key, built-in English and table entry have to agree, so a text changed in one place must
        // be changed in the other too.
        EXPECT_EQ(testCase.error.localizedText().key, testCase.key);
        EXPECT_EQ(testCase.error.what(), testCase.english);
        // Stops the test with the key's name, where at() on the next line would throw without it.
        ASSERT_TRUE(table.contains(testCase.key)) << testCase.key;
        EXPECT_EQ(table.at(testCase.key).as_string(), testCase.english);
    }
    EXPECT_EQ(Error::storeStatus(-25291), Error::storeStatus(-25291));
    EXPECT_NE(Error::storeStatus(-25291), Error::storeStatus(-25308));
    // A status of zero is still a store status, so it must not compare equal to a case that
    // carries none.
    EXPECT_NE(Error::storeStatus(0), Error::couldNotDecodeCredential());
    EXPECT_NE(Error::invalidCredential(), Error::invalidStoredCredential());
}

}  // namespace
}  // namespace orvanelle
