#pragma once

#include "model/TranslationAudioIO.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvanelle {

// Audio for headless runs: capture plays an audio file in real time, translated speech goes to a
// WAV file. After the file ends it keeps sending silence, and reports through `onDrained` once no
// translated audio has come for `drainTime`; whoever owns the session decides to stop it.
class FileAudioIO final : public TranslationAudioIO {
public:
    FileAudioIO(boost::asio::any_io_executor executor, std::optional<std::filesystem::path> inputFile,
                           std::optional<std::filesystem::path> outputFile,
                           std::chrono::milliseconds drainTime = std::chrono::seconds(3),
                           std::function<void()> onDrained = {});
    ~FileAudioIO() override;
    FileAudioIO(const FileAudioIO&) = delete;
    FileAudioIO& operator=(const FileAudioIO&) = delete;

    boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start(TranslationSettings settings) override;
    boost::asio::awaitable<void> updateSettings(TranslationSettings settings) override;
    boost::asio::awaitable<void> playTranslatedAudio(Bytes audio) override;
    boost::asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() override;
    boost::asio::awaitable<void> stop() override;

private:
    class Core;
    std::shared_ptr<Core> core_;
};

}  // namespace orvanelle
