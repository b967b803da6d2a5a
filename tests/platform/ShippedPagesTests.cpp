// Which shipped page a link opens: the user's language when there is a page in it, else English,
// as a file:// address the browser reads back as the same path.
#include "platform/ShippedPages.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanelle::platform {
namespace {

namespace fs = std::filesystem;

TEST(ShippedPagesTest, OpensThePageInTheLanguageWhenThereIsOneElseInEnglish) {
    test::TemporaryDirectory temporary;
    // A space and a non-ASCII letter in the folder: both must be escaped in the address.
    const auto directory = temporary.path() / "pages ü";
    for (const auto* file : {"en/privacy.html", "en/languages.html", "de/privacy.html"}) {
        fs::create_directories((directory / file).parent_path());
        std::ofstream(directory / file) << "<html>";
    }
    const ShippedPages pages(directory);
    struct Case {
        std::string_view page;
        std::string language;
        std::string expected;
    };
    for (const auto& example : {Case{ShippedPages::privacy, "de", "de/privacy.html"},
                                Case{ShippedPages::languages, "de", "en/languages.html"},
                                Case{ShippedPages::privacy, "xx", "en/privacy.html"},
                                Case{ShippedPages::privacy, "", "en/privacy.html"},
                                // A language code never reaches outside the folder.
                                Case{ShippedPages::privacy, "../de", "en/privacy.html"}}) {
        SCOPED_TRACE(example.language + " " + std::string(example.page));
        EXPECT_EQ(pages.file(example.page, example.language), directory / example.expected);
        const auto address = pages.address(example.page, example.language);
        EXPECT_EQ(address.find(' '), std::string::npos) << address;
        EXPECT_NE(address.find("/pages%20%C3%BC/" + example.expected), std::string::npos) << address;
        EXPECT_EQ(address.rfind("file:///", 0), 0u) << address;
    }
}

}  // namespace
}  // namespace orvanelle::platform
