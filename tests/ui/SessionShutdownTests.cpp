#include "ui/SessionShutdown.h"

#include "support/FakeSessionCollaborators.h"
#include "ui/QtMainExecutor.h"
#include "ui/WindowBed.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace orvanelle {
namespace {

namespace asio = boost::asio;

// A real runtime on a core thread of its own with scripted collaborators, and the view model on
// the Qt event loop, as in the application.
TEST(SessionShutdownTest, QuittingStopsTheRunningSessionFirst) {
    asio::io_context core;
    auto work = asio::make_work_guard(core);
    std::thread coreThread([&] { core.run(); });
    auto calls = std::make_shared<std::vector<std::string>>();
    auto credentials = std::make_shared<test::FakeCredentialStore>(calls);
    auto audio = std::make_shared<test::FakeAudioIO>(calls);
    auto runtime = TranslationRuntime::make(asio::make_strand(core),
                                            {credentials, audio, std::make_shared<test::FakeClientSecretProvider>(calls),
                                             std::make_shared<test::FakeRealtimeClient>(calls), nullptr},
                                            std::make_shared<platform::Localization>(), platform::LogSink::memory(),
                                            "test");
    {
        ui::QtMainContext context;
        auto viewModel = TranslationViewModel::make(
            asio::any_io_executor(ui::QtMainExecutor(context)),
            {std::make_shared<test::MemorySettingsStore>(), credentials, runtime,
             std::make_shared<test::FixedCatalog>(), std::make_shared<platform::Localization>(), {"en"}, nullptr});
        viewModel->toggleTranslation();
        ASSERT_TRUE(test::waitFor([&] { return viewModel->status() == TranslationStatus::listening; }));

        EXPECT_TRUE(ui::stopSessionBeforeQuit(*viewModel, std::chrono::seconds(5)));
        EXPECT_EQ(viewModel->status(), TranslationStatus::ready);
        EXPECT_EQ(viewModel->pendingTaskCount(), 0);
        // Nothing to stop: returns at once.
        EXPECT_TRUE(ui::stopSessionBeforeQuit(*viewModel, std::chrono::milliseconds(0)));
        // The runtime's event stream ends with it; its reader finishes on the Qt loop.
        viewModel.reset();
        runtime.reset();
        test::WindowBed::settle();
    }
    work.reset();
    coreThread.join();
    EXPECT_NE(std::find(calls->begin(), calls->end(), "audio.stop"), calls->end());
    EXPECT_NE(std::find(calls->begin(), calls->end(), "client.disconnect"), calls->end());
}

}  // namespace
}  // namespace orvanelle
