// The view model's side of ChatGPT sign-in: busy state, progress texts, the address to open by
// hand, the outcome, cancel, and what it says when sign-in cannot work here.

#include "platform/LocalizedError.h"
#include "platform/Sleep.h"
#include "viewmodel/TranslationViewModel.h"
#include "support/IoHarness.h"
#include "support/MemoryCredentialStore.h"

#include <gtest/gtest.h>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using Step = ChatGPTSignIn::Step;

// Checks how the view model presents a sign-in that the test steers. A test calls make(), starts
// the sign-in on the view model and pumps the harness; the scripted sign-in then reports steps
// through the progress handler and polls until the test sets release or the view model cancels.
// The two sides share the credential store, so a credential saved by the sign-in is the one the
// view model can find. After release or cancel, finish() pumps until the attempt has ended, and
// only then are the outcome getters read.
const std::string address = "https://auth.example/oauth/authorize?state=abc";

// A sign-in that reports its steps, then waits until the test lets it finish or it is cancelled.
class ScriptedSignIn final : public ChatGPTSignIn {
public:
    explicit ScriptedSignIn(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

    [[nodiscard]] std::optional<platform::LocalizedText> unavailableReason() const override { return reason; }

    // Polls every 2 ms, so the test can flip release between harness runs without any signalling.
    // With release false and no cancel the loop goes on without end.
    boost::asio::awaitable<OpenAICredential> signIn(ProgressHandler progress, platform::CancellationToken cancellation) override {
        ++attempts;
        progress({Step::openingBrowser, address});
        progress({Step::openAddressByHand, address});
        while (!release && !cancellation.isCancelled()) co_await platform::sleepFor(2ms, cancellation);
        // Either condition ends the loop, so cancellation is tested first: when release and cancel
        // are both set, cancel wins.
        if (cancellation.isCancelled()) {
            throw platform::LocalizedError({"error.chatGPTSignInCancelled", "ChatGPT sign-in was cancelled."});
        }
        progress({Step::finishing, address});
        // Thrown before the save, so a failed attempt leaves the store empty.
        if (failure) std::rethrow_exception(failure);
        co_await store_->saveCredential(credential);
        co_return credential;
    }

    // While this is empty, sign-in counts as available; a text here is what the view model shows
    // instead of starting.
    std::optional<platform::LocalizedText> reason;
    bool release = false;
    std::exception_ptr failure;
    OpenAICredential credential{OpenAICredentialKind::chatGPTAccessToken, "chatgpt-access-token-0123456789", "id",
                                "refresh", 1'800'000'000};
    int attempts = 0;

private:
    std::shared_ptr<CredentialStore> store_;
};

class NoSettings final : public SettingsStore {
public:
    [[nodiscard]] TranslationSettings read() const override { return {}; }
    void save(const TranslationSettings&) override {}
};

class ChatGPTSignInViewModelTest : public testing::Test {
protected:
    // Passing false hands over no sign-in object at all, which is a different case from one that
    // gives a reason.
    TranslationViewModel& make(bool withSignIn = true) {
        viewModel = TranslationViewModel::make(
            harness.io.get_executor(),
            {std::make_shared<NoSettings>(), store, nullptr, std::make_shared<EmptyAudioRoutingCatalog>(),
             std::make_shared<platform::Localization>(), {"en-US"}, nullptr, withSignIn ? signIn : nullptr});
        // Lets the start-up work settle, so a test begins from an idle view model.
        harness.runUntilIdle();
        return *viewModel;
    }
    // Waits for the pending tasks as well as the flag, since work may still run after the flag
    // drops. The assertion returns from this helper, not from the calling test.
    void finish() {
        ASSERT_TRUE(harness.runUntil([&] { return !viewModel->isSigningInWithChatGPT() && viewModel->pendingTaskCount() == 0; }));
    }
    // A test may end with an attempt still polling, so it is cancelled and the harness pumped
    // until no task is left.
    ~ChatGPTSignInViewModelTest() override {
        if (viewModel) viewModel->cancelChatGPTSignIn();
        harness.runUntil([&] { return !viewModel || viewModel->pendingTaskCount() == 0; });
    }

    // Declared first and so destroyed last: the io context outlives the view model whose tasks run
    // on it.
    test::IoHarness harness;
    // Must stay above signIn, whose initializer copies this pointer.
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
    std::shared_ptr<ScriptedSignIn> signIn = std::make_shared<ScriptedSignIn>(store);
    std::shared_ptr<TranslationViewModel> viewModel;
};

TEST_F(ChatGPTSignInViewModelTest, ShowsEachStepAndEndsSignedIn) {
    auto& model = make();
    EXPECT_EQ(model.chatGPTSignInUnavailableMessage(), std::nullopt);
    std::vector<std::optional<std::string>> shown;
    model.addObserver([&](TranslationViewModel::Property property) {
        // Records one entry per notification, changed or not, and reads the getter inside the
        // callback, so the new text must be in place before observers are told.
        if (property == TranslationViewModel::Property::chatGPTSignInStatusMessage) shown.push_back(model.chatGPTSignInStatusMessage());
    });

    model.signInWithChatGPT();
    // Checked before the harness runs: both flags must be set by the call itself, not by the task
    // it starts.
    EXPECT_TRUE(model.isCredentialBusy());
    EXPECT_TRUE(model.isSigningInWithChatGPT());
    harness.runUntilIdle();
    EXPECT_EQ(model.chatGPTSignInStatusMessage(), "Your browser did not open. Open the sign-in address in your browser.");
    EXPECT_EQ(model.chatGPTSignInAddress(), address);
    model.signInWithChatGPT();  // one attempt at a time
    harness.runUntilIdle();
    // The counter rises on the first line of signIn(), so a second start would show up as 2 here.
    EXPECT_EQ(signIn->attempts, 1);

    signIn->release = true;
    finish();
    EXPECT_FALSE(model.isCredentialBusy());
    EXPECT_EQ(model.chatGPTSignInStatusMessage(), std::nullopt);
    EXPECT_EQ(model.chatGPTSignInAddress(), std::nullopt);
    EXPECT_EQ(model.credentialErrorMessage(), std::nullopt);
    EXPECT_TRUE(model.hasCredential());
    EXPECT_EQ(model.credentialKind(), OpenAICredentialKind::chatGPTAccessToken);
    EXPECT_EQ(model.credentialModeTitle(), "ChatGPT sign-in");
    // The script reports three steps, yet six entries are expected, because repeated notices with
    // the same text count too. Merging or adding a notification changes this list.
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{
                         "Opening your browser to sign in with ChatGPT…", "Opening your browser to sign in with ChatGPT…",
                         "Your browser did not open. Open the sign-in address in your browser.",
                         "Finishing ChatGPT sign-in…", std::nullopt, std::nullopt}));
}

TEST_F(ChatGPTSignInViewModelTest, AFailedOrCancelledSignInLeavesItsReasonAndNoCredential) {
    struct Case {
        const char* name;
        bool cancel;
        std::string message;
    };
    const std::vector<Case> cases{
        {"expired link", false, "This ChatGPT sign-in link expired. Try signing in again."},
        {"cancel", true, "ChatGPT sign-in was cancelled."},
    };
    auto& model = make();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Both rows share one view model and one script, so release has to be lowered again or the
        // second attempt would finish at once.
        signIn->release = false;
        // The cancel row sets a failure too, but never reaches it: the script throws its own
        // cancellation text first.
        signIn->failure = std::make_exception_ptr(platform::LocalizedError({"", each.message}));
        model.signInWithChatGPT();
        harness.runUntilIdle();
        if (each.cancel) {
            model.cancelChatGPTSignIn();
        } else {
            signIn->release = true;
        }
        finish();
        EXPECT_EQ(model.credentialErrorMessage(), each.message);
        EXPECT_FALSE(model.isCredentialBusy());
        EXPECT_EQ(model.chatGPTSignInStatusMessage(), std::nullopt);
        EXPECT_FALSE(model.hasCredential());
        EXPECT_TRUE(store->savedCredentials.empty());
    }
    // The next attempt starts clean.
    signIn->release = false;
    // The harness is not run afterwards, so the old message must go within the call itself. The
    // destructor ends this attempt.
    model.signInWithChatGPT();
    EXPECT_EQ(model.credentialErrorMessage(), std::nullopt);
}

TEST_F(ChatGPTSignInViewModelTest, SaysWhatToConfigureInsteadOfStarting) {
    signIn->reason = platform::LocalizedText("credential.signIn.needsClientID", "Set ORVANELLE_OAUTH_CLIENT_ID.");
    auto& model = make();
    EXPECT_EQ(model.chatGPTSignInUnavailableMessage(), "Set ORVANELLE_OAUTH_CLIENT_ID.");
    model.signInWithChatGPT();
    harness.runUntilIdle();
    EXPECT_EQ(model.credentialErrorMessage(), "Set ORVANELLE_OAUTH_CLIENT_ID.");
    EXPECT_FALSE(model.isCredentialBusy());
    EXPECT_FALSE(model.isSigningInWithChatGPT());
    // The reason is checked before the sign-in object is asked to start.
    EXPECT_EQ(signIn->attempts, 0);

    // Destroys the first view model, so the reference `model` must not be used from here on.
    viewModel.reset();
    auto& withoutSignIn = make(false);
    EXPECT_EQ(withoutSignIn.chatGPTSignInUnavailableMessage(),
              "ChatGPT sign-in is not available in this build. Enter an OpenAI API key instead.");
}

}  // namespace
}  // namespace orvanelle
