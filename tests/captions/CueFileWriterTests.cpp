// The cue file writer: what is in the file while it is still open, the modes it creates and leaves,
// and what it says when the system refuses.
#include "captions/CueFileError.h"
#include "captions/CueFileWriter.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <filesystem>
#include <string>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Sets the process's umask for the life of a test.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Lets files grow to `bytes` at most; past that, writes fail with EFBIG instead of a signal.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CueFileError& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

class CueFileWriterTest : public testing::Test {
protected:
    test::TemporaryDirectory temporary;
    const Cue first{CueTrack::translation, 1, 1s, 2s, "First & <one>"};
    const Cue second{CueTrack::source, 1, 2500ms, 4s, "Second"};
};

// Each cue is in the file when `write` returns, for a reader other than the writer: what a killed
// run leaves behind.
TEST_F(CueFileWriterTest, PutsTheHeaderAndEachCueInTheFileAtOnce) {
    for (const auto format : {CueFileFormat::srt, CueFileFormat::vtt, CueFileFormat::txt, CueFileFormat::jsonl}) {
        SCOPED_TRACE(std::string(cueFileFormatName(format)));
        const fs::path path = temporary.path() / ("cues." + std::string(cueFileFormatName(format)));
        CueFileWriter writer(path, format);
        EXPECT_EQ(readFile(path), fileHeader(format));
        writer.write(first);
        EXPECT_EQ(readFile(path), fileHeader(format) + formatCue(first, 1, format));
        writer.write(second);
        EXPECT_EQ(readFile(path), formatCues({first, second}, format));
        EXPECT_EQ(writer.cuesWritten(), 2);
    }
}

TEST_F(CueFileWriterTest, EmptiesAFileThatWasThere) {
    const fs::path path = temporary.path() / "talk.srt";
    test::writeFile(path, "an older and much longer file\n\n\n\n");
    CueFileWriter writer(path, CueFileFormat::srt);
    writer.write(second);
    EXPECT_EQ(readFile(path), formatCue(second, 1, CueFileFormat::srt));
}

TEST_F(CueFileWriterTest, CreatesFilesWithTheModeAskedForAndNeverWidensAnExistingOne) {
    const ScopedUmask umask(022);
    const fs::path shared = temporary.path() / "shared.srt";
    const fs::path priv = temporary.path() / "private.jsonl";
    { CueFileWriter writer(shared, CueFileFormat::srt); }
    { CueFileWriter writer(priv, CueFileFormat::jsonl, 0600); }
    EXPECT_EQ(modeOf(shared), 0644u);
    EXPECT_EQ(modeOf(priv), 0600u);

    // A transcript written over a file others could read is narrowed to the mode asked for.
    const fs::path open = temporary.path() / "open.jsonl";
    test::writeFile(open, "old");
    ::chmod(open.c_str(), 0666);
    { CueFileWriter writer(open, CueFileFormat::jsonl, 0600); }
    EXPECT_EQ(modeOf(open), 0600u);
    // A file the user made private stays private when subtitles are written over it.
    { CueFileWriter writer(priv, CueFileFormat::srt); }
    EXPECT_EQ(modeOf(priv), 0600u);
}

TEST_F(CueFileWriterTest, CreatesANewFileWithExactlyItsModeAndNeverReplacesOne) {
    const ScopedUmask umask(0377);
    const fs::path path = temporary.path() / "session.jsonl";
    auto writer = CueFileWriter::createNew(path, CueFileFormat::jsonl, 0600);
    ASSERT_NE(writer, nullptr);
    writer->write(first);
    EXPECT_EQ(modeOf(path), 0600u);

    EXPECT_EQ(CueFileWriter::createNew(path, CueFileFormat::jsonl, 0600), nullptr);
    EXPECT_EQ(readFile(path), formatCue(first, 1, CueFileFormat::jsonl));
}

TEST_F(CueFileWriterTest, SaysWhichFileCouldNotBeCreatedAndWhy) {
    const fs::path aFile = temporary.path() / "a-file";
    test::writeFile(aFile, "");
    EXPECT_EQ(messageOf([&] { CueFileWriter writer(aFile / "talk.srt", CueFileFormat::srt); }),
              "Could not create " + (aFile / "talk.srt").string() + ": Not a directory.");
    const fs::path missing = temporary.path() / "missing" / "talk.srt";
    EXPECT_EQ(messageOf([&] { CueFileWriter writer(missing, CueFileFormat::srt); }),
              "Could not create " + missing.string() + ": No such file or directory.");
    EXPECT_EQ(messageOf([&] { (void)CueFileWriter::createNew(missing, CueFileFormat::jsonl, 0600); }),
              "Could not create " + missing.string() + ": No such file or directory.");
    try {
        CueFileWriter writer(missing, CueFileFormat::srt);
        ADD_FAILURE() << "created " << missing;
    } catch (const CueFileError& error) {
        EXPECT_EQ(error, CueFileError::createFailed(missing, ENOENT));
    }
}

TEST_F(CueFileWriterTest, SaysWhenAFolderIsNotWritable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const fs::path folder = temporary.path() / "read-only";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0500);
    EXPECT_EQ(messageOf([&] { CueFileWriter writer(folder / "talk.vtt", CueFileFormat::vtt); }),
              "Could not create " + (folder / "talk.vtt").string() + ": Permission denied.");
    ::chmod(folder.c_str(), 0700);
}

TEST_F(CueFileWriterTest, SaysWhenTheDiskIsFull) {
    CueFileWriter writer("/dev/full", CueFileFormat::srt);
    EXPECT_EQ(messageOf([&] { writer.write(first); }), "Could not write to /dev/full: No space left on device.");
    EXPECT_EQ(messageOf([] { CueFileWriter withHeader("/dev/full", CueFileFormat::vtt); }),
              "Could not write to /dev/full: No space left on device.");
}

// A cue the file had room for only in part is taken back: the file ends after the last whole cue,
// and the writer goes on from there when there is room again.
TEST_F(CueFileWriterTest, LeavesNoPieceOfACueItCouldNotWrite) {
    const fs::path path = temporary.path() / "cues.jsonl";
    const std::string firstLine = formatCue(first, 1, CueFileFormat::jsonl);
    CueFileWriter writer(path, CueFileFormat::jsonl);
    writer.write(first);
    {
        const ScopedFileSizeLimit limit(firstLine.size() + 10);
        EXPECT_EQ(messageOf([&] { writer.write(second); }), "Could not write to " + path.string() + ": File too large.");
    }
    EXPECT_EQ(readFile(path), firstLine);
    EXPECT_EQ(writer.cuesWritten(), 1);
    writer.write(second);
    EXPECT_EQ(readFile(path), firstLine + formatCue(second, 2, CueFileFormat::jsonl));
}

}  // namespace
}  // namespace orvanelle
