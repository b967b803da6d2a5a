// Runs against a real Secret Service: tests/support/testbeds/with-keyring starts one.
#include "credentials/SecretServiceCredentialStore.h"
#include "credentials/SecretServiceCredentialStoreError.h"
#include "credentials/LibsecretItemStore.h"
#include "platform/Logger.h"
#include "support/IoHarness.h"

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using Kind = OpenAICredentialKind;
using Error = SecretServiceCredentialStoreError;

const std::string kAppIdentifier = "app.orvanelle.tests";
const std::string kApiKey = "sk-keyring-test-0123456789";
const std::string kToken = "chatgpt-keyring-token-0123456789";

// A unique_ptr never calls its deleter on a null pointer, so a GError that was never set can be
// wrapped without a test first. The deleters below rely on the same rule.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SchemaDeleter {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct ItemListDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct StringDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using SchemaPtr = std::unique_ptr<SecretSchema, SchemaDeleter>;

// What another program sees of our items: the Secret Service's own view, without our client.
class SecretServiceView {
public:
    struct Item {
        std::string label;
        std::string kind;
        std::string schemaName;
    };

    // The table borrows its keys, which are string literals, and holds the types in the pointer
    // values themselves, so it needs no free functions. It can go at the end because
    // secret_schema_newv copies the attributes.
    SecretServiceView() {
        const HashTablePtr names(g_hash_table_new(g_str_hash, g_str_equal));
        for (const char* name : {"service", "account", "kind"}) {
            g_hash_table_insert(names.get(), const_cast<char*>(name), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
        }
        // Matches items of any schema, so a stray item of another schema would show up too.
        anySchema_.reset(secret_schema_newv("any", SECRET_SCHEMA_DONT_MATCH_NAME, names.get()));
        // Without the DONT_MATCH_NAME flag libsecret records the schema name with each stored
        // item, as the xdg:schema attribute, so planted items carry the name that the store under
        // test uses.
        ourSchema_.reset(secret_schema_newv(LibsecretItemStore::schemaNameFor(kAppIdentifier).c_str(),
                                            SECRET_SCHEMA_NONE, names.get()));
    }

    // Searches by service and account and leaves kind out, so items that differ only in kind all
    // come back and a leftover shows in the size of the result. SECRET_SEARCH_ALL matters here:
    // without it the search stops at the first match.
    std::vector<Item> items(const std::string& service, const std::string& account) const {
        const HashTablePtr query = attributes(service, account, nullptr);
        GError* rawError = nullptr;
        const std::unique_ptr<GList, ItemListDeleter> found(
            secret_service_search_sync(nullptr, anySchema_.get(), query.get(), SECRET_SEARCH_ALL, nullptr, &rawError));
        const std::unique_ptr<GError, ErrorDeleter> error(rawError);
        if (error) throw std::runtime_error(std::string("search failed: ") + error->message);
        std::vector<Item> items;
        for (GList* node = found.get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            const std::unique_ptr<gchar, StringDeleter> label(secret_item_get_label(item));
            const HashTablePtr itemAttributes(secret_item_get_attributes(item));
            const auto attribute = [&](const char* name) {
                const auto* value = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), name));
                return std::string(value != nullptr ? value : "");
            };
            items.push_back(Item{label ? label.get() : "", attribute("kind"), attribute("xdg:schema")});
        }
        return items;
    }

    // An item as an older version, another program or two racing saves might have left it.
    void plant(const std::string& service, const std::string& account, const std::string& kind, const std::string& secret) const {
        // Kind is among the attributes here, and libsecret replaces an item only when its
        // attributes match. Planting api_key and then chatgpt_access_token for one account
        // therefore leaves two items, while planting the same kind twice leaves one.
        const HashTablePtr itemAttributes = attributes(service, account, &kind);
        GError* rawError = nullptr;
        secret_password_storev_sync(ourSchema_.get(), itemAttributes.get(), SECRET_COLLECTION_DEFAULT, "planted",
                                    secret.c_str(), nullptr, &rawError);
        const std::unique_ptr<GError, ErrorDeleter> error(rawError);
        if (error) throw std::runtime_error(std::string("store failed: ") + error->message);
    }

private:
    // The table keeps the c_str pointers without copying the text, so service, account and kind
    // must outlive it and stay unchanged. A null kind leaves that attribute out, which makes a
    // query match any kind.
    static HashTablePtr attributes(const std::string& service, const std::string& account, const std::string* kind) {
        HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        if (kind != nullptr) g_hash_table_insert(table.get(), const_cast<char*>("kind"), const_cast<char*>(kind->c_str()));
        return table;
    }

    SchemaPtr anySchema_;
    SchemaPtr ourSchema_;
};

// The store over the system client, with its calls on a background pool and its caller on the
// harness.
class SecretStoreFixture {
public:
    // Members are initialised in the order of their declaration: sink and background_ before
    // client_, which uses them, and client_ before the two stores that share it. Moving one of
    // these declarations can break that.
    explicit SecretStoreFixture(const std::string& service)
        : client_(std::make_shared<LibsecretItemStore>(
              background_.get_executor(), platform::Logger(sink, "app.orvanelle", "keyring"),
              LibsecretItemStore::schemaNameFor(kAppIdentifier))),
          store(service, "default", client_),
          otherAccount(service, "other", client_) {}

    // Runs before any member is destroyed, so work still on the pool ends while client_ and sink
    // exist.
    ~SecretStoreFixture() { background_.join(); }
    SecretStoreFixture(const SecretStoreFixture&) = delete;
    SecretStoreFixture& operator=(const SecretStoreFixture&) = delete;

    // Lets plain test code call a coroutine: the harness runs until the outcome is done, and an
    // exception from the coroutine is thrown again here. load, save and clear thus behave like
    // ordinary calls for EXPECT_NO_THROW and errorOf.
    void run(const std::function<asio::awaitable<void>()>& operation) {
        auto outcome = harness_.spawn(operation);
        // The error is read only after done is set. A time-out throws std::runtime_error, which
        // errorOf does not catch, so a silent service cannot pass for an error of the store.
        if (!harness_.runUntil([&] { return outcome->done; }, std::chrono::seconds(30))) {
            throw std::runtime_error("the Secret Service did not answer in time");
        }
        if (outcome->error) std::rethrow_exception(outcome->error);
    }
    std::optional<OpenAICredential> load(SecretServiceCredentialStore& from) {
        std::optional<OpenAICredential> loaded;
        run([&]() -> asio::awaitable<void> { loaded = co_await from.loadCredential(); });
        return loaded;
    }
    std::optional<OpenAICredential> load() { return load(store); }
    void save(const OpenAICredential& credential) {
        run([&]() -> asio::awaitable<void> { co_await store.saveCredential(credential); });
    }
    void clear() {
        run([&]() -> asio::awaitable<void> { co_await store.clearCredential(); });
    }
    // An empty result means that the operation went through. Only the store's own error type is
    // caught; anything else passes on to the caller.
    std::optional<Error> errorOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }
    // Each record becomes one line of level and message, so an empty text means that nothing was
    // logged.
    std::string log() const {
        std::string text;
        for (const auto& record : sink->records()) text += record.level + ": " + record.message + "\n";
        return text;
    }

    const std::shared_ptr<platform::LogSink> sink = platform::LogSink::memory();

private:
    test::IoHarness harness_;
    asio::thread_pool background_{1};
    std::shared_ptr<LibsecretItemStore> client_;

public:
    SecretServiceCredentialStore store;
    SecretServiceCredentialStore otherAccount;
};

class LibsecretItemStoreTest : public testing::Test {
protected:
    // Also runs when an ASSERT has ended the test early, to take the items of the default account
    // out of the keyring. An error here is dropped so that it does not change the test's own
    // result.
    void TearDown() override {
        try {
            secretItems.clear();
        } catch (...) {
        }
    }

    // Tests may run at the same time against one keyring: each has its own service.
    const std::string service = kAppIdentifier + "." +
                                testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                                std::to_string(getpid()) + ".openai-credential";
    SecretServiceView view;
    SecretStoreFixture secretItems{service};
};

TEST_F(LibsecretItemStoreTest, SavesUpdatesLoadsAndClearsOneItem) {
    EXPECT_EQ(secretItems.load(), std::nullopt);
    EXPECT_NO_THROW(secretItems.clear());

    // The white space around the key must not survive: the next load is expected to give the bare
    // key.
    secretItems.save(OpenAICredential(Kind::apiKey, " " + kApiKey + "\n"));
    EXPECT_EQ(secretItems.load(), OpenAICredential(Kind::apiKey, kApiKey));
    auto items = view.items(service, "default");
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].kind, "api_key");
    EXPECT_EQ(items[0].label, "Orvanelle OpenAI credential");
    EXPECT_EQ(items[0].schemaName, "app.orvanelle.tests.GenericPassword");
    EXPECT_EQ(secretItems.load(secretItems.otherAccount), std::nullopt);

    const OpenAICredential token(Kind::chatGPTAccessToken, kToken, "id-token", "refresh-token", 1700000000);
    secretItems.save(token);
    EXPECT_EQ(secretItems.load(), token);
    items = view.items(service, "default");
    // Still one item, although kind has changed from api_key to chatgpt_access_token. As kind is a
    // stored attribute, merely storing the second credential would have put a new item beside the
    // first.
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].kind, "chatgpt_access_token");

    secretItems.clear();
    EXPECT_TRUE(view.items(service, "default").empty());
    EXPECT_EQ(secretItems.load(), std::nullopt);
    EXPECT_NO_THROW(secretItems.clear());
    EXPECT_EQ(secretItems.log(), "");
}

TEST_F(LibsecretItemStoreTest, AnUnreadableItemIsReportedKeptAndReplacedByTheNextSave) {
    view.plant(service, "default", "unknown", "{\"kind\":\"api_key\"");
    EXPECT_EQ(secretItems.errorOf([&] { secretItems.load(); }), Error::couldNotDecodeCredential());
    // The failed load must leave the item in place; the save below replaces it, even though its
    // kind attribute is not api_key.
    ASSERT_EQ(view.items(service, "default").size(), 1U);

    secretItems.save(OpenAICredential(Kind::apiKey, kApiKey));
    EXPECT_EQ(secretItems.load(), OpenAICredential(Kind::apiKey, kApiKey));
    const auto items = view.items(service, "default");
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].kind, "api_key");
}

TEST_F(LibsecretItemStoreTest, ASaveLeavesOneItemWhereRacingAddsLeftTwo) {
    // The two items differ in kind, which lets them stand side by side under one service and
    // account.
    view.plant(service, "default", "api_key", R"({"kind":"api_key","value":")" + kApiKey + R"("})");
    view.plant(service, "default", "chatgpt_access_token", R"({"kind":"chatgpt_access_token","value":")" + kToken + R"("})");
    ASSERT_EQ(view.items(service, "default").size(), 2U);

    const OpenAICredential latest(Kind::chatGPTAccessToken, kToken + "-latest");
    secretItems.save(latest);
    const auto items = view.items(service, "default");
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].kind, "chatgpt_access_token");
    EXPECT_EQ(secretItems.load(), latest);
}

// Without a Secret Service every call fails with the access error and logs the cause. GLib keeps
// the session bus of the process once it has one, so this runs in a process of its own (a
// "threadsafe" death test re-executes the binary) with the bus address pointing nowhere.
std::string problemsWithoutSecretService() {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvanelle-test-bus", 1);
    SecretStoreFixture secretItems("app.orvanelle.tests.unreachable.openai-credential");
    const Error expected = Error::storeStatus(SecretStoreStatusCode::notAvailable);
    // Findings are gathered as text because this runs in the child process of a death test, where
    // a failed expectation would not reach the parent's results.
    std::string problems;
    const auto check = [&](const std::string& name, const std::function<void()>& operation) {
        const auto error = secretItems.errorOf(operation);
        // An operation that succeeds gives an empty optional, which also differs from expected, so
        // it is reported as well.
        if (error != expected) problems += name + " did not fail with status -25291\n";
        if (error && std::string(error->what()) != "Could not access the saved OpenAI credential.") {
            problems += name + " failed with \"" + error->what() + "\"\n";
        }
    };
    check("load", [&] { secretItems.load(); });
    check("save", [&] { secretItems.save(OpenAICredential(Kind::apiKey, kApiKey)); });
    check("clear", [&] { secretItems.clear(); });
    const std::string log = secretItems.log();
    // This is the name of GLib's I/O error domain, so finding it shows that the underlying error
    // was logged and not just the store's own message.
    if (log.find("g-io-error-quark") == std::string::npos) problems += "the log lacks the cause:\n" + log;
    // The save above was given this key, so the search would find it if a log record quoted the
    // credential.
    if (log.find(kApiKey) != std::string::npos) problems += "the log holds the key:\n" + log;
    return problems;
}

TEST(LibsecretItemStoreWithoutSecretService, EveryCallFailsWithTheAccessErrorAndLogsTheCause) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its stderr matches the text. When there are
    // problems the child prints them instead and exits with 1, so they show up in the failure
    // report.
    EXPECT_EXIT(
        {
            const std::string problems = problemsWithoutSecretService();
            std::fputs(problems.empty() ? "checked without a Secret Service\n" : problems.c_str(), stderr);
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "checked without a Secret Service");
}

}  // namespace
}  // namespace orvanelle
