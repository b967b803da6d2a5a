/*
 * Checks that an atomic file write replaces content while keeping what surrounds it intact:
 * permissions, symbolic links and the directory's other entries. Each test works in its own
 * temporary directory and counts the entries afterwards, because a leftover temporary file would
 * show up there as an extra one. Failures are expected as system errors with a precise code.
 */
#include "platform/AtomicFile.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orvanelle::platform {
namespace {

namespace fs = std::filesystem;
using orvanelle::test::readFile;
using orvanelle::test::TemporaryDirectory;
using orvanelle::test::writeFile;

// Counts direct children only, without descending into subdirectories.
std::size_t entries(const fs::path& directory) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

TEST(AtomicFileTest, ANewFileGetsTheUmasksPermissionsAndAnOldOneKeepsItsOwn) {
    TemporaryDirectory directory;
    // The umask belongs to the whole process, so it is changed only around this one write. Mask
    // 027 applied to 0666 gives 0640, the owner and group bits expected below.
    const auto previous = ::umask(027);
    writeFileAtomically(directory.path() / "new.srt", "1\n");
    ::umask(previous);
    EXPECT_EQ(readFile(directory.path() / "new.srt"), "1\n");
    EXPECT_EQ(fs::status(directory.path() / "new.srt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const auto old = directory.path() / "old.srt";
    writeFile(old, "before");
    // Mode 0604 is not what mask 027 or the usual 022 would give a new file, so it matches
    // afterwards only if it was carried over from the old one.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    writeFileAtomically(old, "after");
    EXPECT_EQ(readFile(old), "after");
    EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(entries(directory.path()), 2u) << "no temporary file left";
}

// A link chosen in the file chooser stays a link; the file it names is what changes.
TEST(AtomicFileTest, ALinkIsFollowed) {
    TemporaryDirectory directory;
    fs::create_directories(directory.path() / "real");
    writeFile(directory.path() / "real" / "talk.vtt", "before");
    fs::create_symlink(directory.path() / "real" / "talk.vtt", directory.path() / "talk.vtt");
    writeFileAtomically(directory.path() / "talk.vtt", "after");
    // Renaming a new file onto the link's own path would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(directory.path() / "talk.vtt"));
    EXPECT_EQ(readFile(directory.path() / "real" / "talk.vtt"), "after");
}

TEST(AtomicFileTest, AFailureSaysWhyAndLeavesNothingBehind) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        fs::path path;
        std::errc error;
    };
    fs::create_directories(directory.path() / "folder");
    writeFile(directory.path() / "plain", "not a folder");
    // Each path fails for a different reason, and the folder and the plain file must both survive
    // the attempt.
    const Case cases[] = {
        {"a folder that is not there", directory.path() / "gone" / "talk.srt", std::errc::no_such_file_or_directory},
        {"a folder in the file's place", directory.path() / "folder", std::errc::is_a_directory},
        {"a file in a folder's place", directory.path() / "plain" / "talk.srt", std::errc::not_a_directory},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        try {
            writeFileAtomically(example.path, "content");
            // Reached only if the write did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "written";
        } catch (const std::system_error& error) {
            // Two error codes are equal only if value and category both match, so the error must
            // carry the generic category.
            EXPECT_EQ(error.code(), std::make_error_code(example.error)) << error.what();
        }
    }
    EXPECT_EQ(readFile(directory.path() / "plain"), "not a folder");
    // The two entries are the folder and the plain file made above.
    EXPECT_EQ(entries(directory.path()), 2u) << "no temporary file left";
    EXPECT_EQ(entries(directory.path() / "folder"), 0u);
}

}  // namespace
}  // namespace orvanelle::platform
