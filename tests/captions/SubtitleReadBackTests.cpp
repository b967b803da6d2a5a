// Our SubRip and WebVTT files as other programs read them: Debian's python3-srt and python3-webvtt
// (tests/support/read-subtitles) must find every cue with its times and text, whatever the text.
#include "captions/CueFileWriter.h"
#include "support/TemporaryDirectory.h"
#include "TestResources.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes one fixed list of cues to a temporary file in each subtitle format, lets an external
// script read that file, and compares what it prints with the list. Each entry pairs the cue
// handed to the writer with the text expected back. The reader runs through a shell pipe and
// answers in JSON, one object for each cue in file order, so cues are matched by position alone.
struct AwkwardCue {
    Cue cue;
    // The text a reader should find: the lines without the blank ones, the escapes undone.
    std::string read;
};

// The times test the formatting too: 3'723'004 ms is 01:02:03.004, which needs the milliseconds
// padded with zeros, and 360'000'001 ms is 100:00:00.001, whose hours take three digits. Entry 9
// expects control characters to vanish but a tab to become a space.
const std::vector<AwkwardCue> awkwardCues{
    {{CueTrack::translation, 1, 0ms, 1500ms, "Two lines,\nthe second one"}, "Two lines,\nthe second one"},
    {{CueTrack::translation, 2, 1500ms, 3s, "<b>not bold</b> & <i>not italic</i>"},
     "<b>not bold</b> & <i>not italic</i>"},
    {{CueTrack::translation, 3, 3s, 4s, "before --> after, &amp; as typed"}, "before --> after, &amp; as typed"},
    {{CueTrack::translation, 4, 4s, 5s, "\n\nBlank lines\r\n\r\n\r\nin between\n   \n"}, "Blank lines\nin between"},
    {{CueTrack::translation, 5, 5s, 6s, "Chapter\n2"}, "Chapter\n2"},
    {{CueTrack::translation, 6, 6s, 7s, "日本語の字幕です。\n二行目"}, "日本語の字幕です。\n二行目"},
    {{CueTrack::translation, 7, 7s, 8s, "नमस्ते, आप कैसे हैं?"}, "नमस्ते, आप कैसे हैं?"},
    {{CueTrack::translation, 8, 8s, 9s, "😀 👩‍👩‍👧 🇯🇵"}, "😀 👩‍👩‍👧 🇯🇵"},
    {{CueTrack::translation, 9, 9s, 10s, "bell\x07 and esc\x1B gone\ttab"}, "bell and esc gone tab"},
    {{CueTrack::translation, 10, 3'723'004ms, 3'725'999ms, "An hour in"}, "An hour in"},
    {{CueTrack::translation, 11, 360'000'001ms, 360'002'000ms, "A hundred hours in"}, "A hundred hours in"},
};

// Runs the reader on `file`; its standard output, and its exit status in `status`.
std::string readWithDebianReader(const std::string& format, const fs::path& file, int& status) {
    // Standard error joins the output so that a failing script explains itself in the assertion; a
    // successful run must therefore print nothing but JSON. The quotes keep a path with spaces one
    // shell word, and the timeout ends a reader that hangs.
    const std::string command = "timeout 60 " ORVANELLE_TEST_SUPPORT_DIR "/read-subtitles " + format + " '" +
                                file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // `status` is left as the caller set it, so the caller has to start with a nonzero value.
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[4096];
    while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    // This is a wait status, not the bare exit code: an exit with 1 arrives as 256 on Linux. Only
    // zero means success.
    status = pclose(pipe);
    return output;
}

class SubtitleReadBack : public testing::TestWithParam<CueFileFormat> {};

TEST_P(SubtitleReadBack, FindsEveryCueWithItsTimesAndText) {
    const CueFileFormat format = GetParam();
    const std::string name(cueFileFormatName(format));
    test::TemporaryDirectory temporary;
    const fs::path file = temporary.path() / ("awkward." + name);
    {
        // The inner block destroys the writer before the reader opens the file.
        CueFileWriter writer(file, format);
        for (const auto& awkward : awkwardCues) writer.write(awkward.cue);
    }
    int status = -1;
    const std::string output = readWithDebianReader(name, file, status);
    ASSERT_EQ(status, 0) << output << "\n" << test::readFile(file);
    const boost::json::array cues = boost::json::parse(output).as_array();
    // Stops here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(cues.size(), awkwardCues.size()) << output;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const auto& read = cues[i].as_object();
        const auto& expected = awkwardCues[i];
        SCOPED_TRACE(expected.read);
        EXPECT_EQ(read.at("start").to_number<std::int64_t>(), expected.cue.start.count());
        EXPECT_EQ(read.at("end").to_number<std::int64_t>(), expected.cue.end.count());
        EXPECT_EQ(std::string(read.at("text").as_string()), expected.read);
        // SubRip numbers the cues of a file from 1; WebVTT cues have no identifiers.
        if (format == CueFileFormat::srt) {
            EXPECT_EQ(read.at("index").to_number<std::int64_t>(), static_cast<std::int64_t>(i + 1));
        } else {
            EXPECT_TRUE(read.at("index").is_null());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SubtitleReadBack, testing::Values(CueFileFormat::srt, CueFileFormat::vtt),
                         [](const testing::TestParamInfo<CueFileFormat>& format) {
                             // The format's name becomes the end of the test's name, so it may
                             // hold only letters, digits and underscores.
                             return std::string(cueFileFormatName(format.param));
                         });

}  // namespace
}  // namespace orvanelle
