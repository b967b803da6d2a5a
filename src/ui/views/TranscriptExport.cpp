/*
 * Picks the cues a save or copy takes, and builds the titles and file names that go with it.
 * Nothing is stored between calls. The picker entry, the name filter and the suggested name all
 * get their ending from extension(), so a format's ending is changed in one place.
 */
#include "ui/views/TranscriptExport.h"

#include <algorithm>

namespace orvanelle {

std::vector<Cue> TranscriptExport::cuesOf(const std::vector<Cue>& cues, TranscriptChoice choice) {
    std::vector<Cue> chosen;
    for (const auto& cue : cues) {
        // Compares two yes/no answers. For the source choice, a source cue gives false == false
        // and is kept, while a translation cue gives false == true and is dropped.
        const bool wanted = choice == TranscriptChoice::both ||
                            (choice == TranscriptChoice::translation) == (cue.track == CueTrack::translation);
        if (wanted) chosen.push_back(cue);
    }
    // Each track's cues already run in time order; only the two tracks need merging.
    if (choice == TranscriptChoice::both) {
        // Cues with equal starts must keep their input order, which std::sort would not guarantee.
        // Starts of 3, 1 and 1 come out as the second, third and first cue.
        std::stable_sort(chosen.begin(), chosen.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    }
    return chosen;
}

platform::LocalizedText TranscriptExport::choiceTitle(TranscriptChoice choice) {
    switch (choice) {
        case TranscriptChoice::translation: return {"transcript.save.choice.translation", "Translation"};
        case TranscriptChoice::source: return {"transcript.save.choice.source", "Original"};
        case TranscriptChoice::both: return {"transcript.save.choice.both", "Both, by time"};
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {"transcript.save.choice.translation", "Translation"};
}

platform::LocalizedText TranscriptExport::formatTitle(TranscriptFileFormat format) {
    switch (format) {
        case TranscriptFileFormat::srt: return {"transcript.format.srt", "SubRip subtitles"};
        case TranscriptFileFormat::vtt: return {"transcript.format.vtt", "WebVTT subtitles"};
        case TranscriptFileFormat::text: return {"transcript.format.text", "Plain text"};
    }
    return {"transcript.format.srt", "SubRip subtitles"};
}

std::string TranscriptExport::extension(TranscriptFileFormat format) {
    switch (format) {
        case TranscriptFileFormat::srt: return "srt";
        case TranscriptFileFormat::vtt: return "vtt";
        case TranscriptFileFormat::text: return "txt";
    }
    return "txt";
}

std::string TranscriptExport::pickerEntry(const std::string& title, TranscriptFileFormat format) {
    return title + " (." + extension(format) + ")";
}

std::string TranscriptExport::nameFilter(const std::string& title, TranscriptFileFormat format) {
    return title + " (*." + extension(format) + ")";
}

std::string TranscriptExport::suggestedFileName(const std::string& baseName, TranscriptFileFormat format) {
    // An empty base name with the vtt format gives "transcript.vtt" instead of a bare ".vtt".
    return (baseName.empty() ? std::string("transcript") : baseName) + "." + extension(format);
}

}  // namespace orvanelle
