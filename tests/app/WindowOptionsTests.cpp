// Which command lines `orvanelle` hands to the window program.
#include "app/WindowOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace orvanelle {
namespace {

TEST(WindowOptionsTest, StartAndCaptionsInEitherOrderEachOnceAndNothingElse) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<WindowOptions> options;
    };
    const std::vector<Case> cases{
        {{}, WindowOptions{false, false}},
        {{"--start"}, WindowOptions{true, false}},
        {{"--captions"}, WindowOptions{false, true}},
        {{"--start", "--captions"}, WindowOptions{true, true}},
        {{"--captions", "--start"}, WindowOptions{true, true}},
        // The terminal face takes or refuses these.
        {{"--captions", "--captions"}, std::nullopt},
        {{"--start", "--start"}, std::nullopt},
        {{"--captions", "--target", "fr"}, std::nullopt},
        {{"--headless", "--captions"}, std::nullopt},
        {{"--caption"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const auto& example : cases) {
        std::string line;
        for (const auto argument : example.arguments) line += std::string(argument) + " ";
        SCOPED_TRACE(line);
        const auto options = WindowOptions::parse(example.arguments);
        ASSERT_EQ(options.has_value(), example.options.has_value());
        if (!options) continue;
        EXPECT_EQ(options->startTranslating, example.options->startTranslating);
        EXPECT_EQ(options->showCaptions, example.options->showCaptions);
    }
}

}  // namespace
}  // namespace orvanelle
