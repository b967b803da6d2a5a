#include "captions/CueCutter.h"

#include "platform/GraphemeText.h"
#include "platform/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace orvanelle {

namespace {

using std::chrono::milliseconds;

bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == 0x00A0 || c == 0x3000 ||
           c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A);
}

// Ends a sentence where words are spaced: the cue closes at the space after it, so "3.5" and
// "e.g." inside a delta stream stay whole.
bool endsSpacedSentence(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == 0x2026 /* … */ || c == 0x203C || c == 0x2047 || c == 0x2048 ||
           c == 0x2049 || c == 0x061F /* ؟ */ || c == 0x06D4;
}

// Ends a sentence in scripts written without spaces (or where the mark is unambiguous): the cue
// closes before whatever follows that is not closing punctuation.
bool endsUnspacedSentence(char32_t c) {
    return c == 0x3002 /* 。 */ || c == 0xFF01 /* ！ */ || c == 0xFF1F /* ？ */ || c == 0xFF61 /* ｡ */ ||
           c == 0x0964 /* । */ || c == 0x0965 /* ॥ */;
}

// What may follow a sentence's mark and still belong to it: closing quotes and brackets, more
// marks, and marks that combine with the character before.
bool belongsToSentenceEnd(char32_t c) {
    if (endsSpacedSentence(c) || endsUnspacedSentence(c)) return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_END_PUNCTUATION || category == U_FINAL_PUNCTUATION ||
           c == U'"' || c == U'\'' || c == 0x300D /* 」 */ || c == 0x300F /* 』 */;
}

std::size_t leadingSpaceLength(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = platform::decodeUtf8At(text, begin);
        if (!decoded.codePoint || !isSpace(*decoded.codePoint)) break;
        begin += decoded.length;
    }
    return begin;
}

std::string trimmed(const std::string& text) {
    const std::size_t begin = leadingSpaceLength(text);
    const std::size_t end = text.size();
    // Trailing spaces are found by walking forward, as UTF-8 cannot be read backwards safely.
    std::size_t lastNonSpaceEnd = begin;
    for (std::size_t i = begin; i < end;) {
        const auto decoded = platform::decodeUtf8At(text, i);
        i += decoded.length;
        if (!decoded.codePoint || !isSpace(*decoded.codePoint)) lastNonSpaceEnd = i;
    }
    return text.substr(begin, lastNonSpaceEnd - begin);
}

}  // namespace

CueCutter::CueCutter(CueTrack track, Limits limits) : track_(track), limits_(limits) {}

std::vector<Cue> CueCutter::append(std::string_view delta, milliseconds at) {
    std::vector<Cue> closed;
    if (delta.empty()) return closed;
    if (!open_.empty() && at - lastDeltaAt_ >= limits_.pause) close(lastDeltaAt_, closed);
    for (std::size_t i = 0; i < delta.size();) {
        const auto decoded = platform::decodeUtf8At(delta, i);
        const std::string_view piece = delta.substr(i, decoded.length);
        i += decoded.length;
        const char32_t c = decoded.codePoint.value_or(0xFFFD);
        if (pending_ != Pending::none && !belongsToSentenceEnd(c)) {
            if (isSpace(c) || pending_ == Pending::unspacedSentenceEnd) {
                close(pendingAt_, closed);
            } else {
                pending_ = Pending::none;  // "3.5", "e.g": not a sentence's end after all
            }
        }
        if (open_.empty() && isSpace(c)) continue;
        if (open_.empty()) openStart_ = std::max(at, previousEnd_);
        open_.append(piece);
        if (endsSpacedSentence(c) && pending_ != Pending::unspacedSentenceEnd) {
            pending_ = Pending::spacedSentenceEnd;
            pendingAt_ = at;
        } else if (endsUnspacedSentence(c)) {
            pending_ = Pending::unspacedSentenceEnd;
            pendingAt_ = at;
        }
    }
    lastDeltaAt_ = at;
    cutOverlong(at, closed);
    return closed;
}

std::vector<Cue> CueCutter::closeIfPaused(milliseconds now) {
    std::vector<Cue> closed;
    if (!open_.empty() && now - lastDeltaAt_ >= limits_.pause) close(lastDeltaAt_, closed);
    return closed;
}

std::vector<Cue> CueCutter::finish(milliseconds now) {
    std::vector<Cue> closed;
    if (open_.empty()) return closed;
    close(std::min(lastDeltaAt_, now), closed);
    if (!closed.empty()) {
        auto& last = closed.back();
        last.end = std::max(last.start, std::min(last.end, std::max(now, last.start)));
        previousEnd_ = last.end;
    }
    return closed;
}

void CueCutter::close(milliseconds end, std::vector<Cue>& closed) {
    pending_ = Pending::none;
    if (open_.empty()) return;
    // An overlong text leaves in pieces, the time shared out by characters.
    std::string rest = std::move(open_);
    open_.clear();
    milliseconds start = openStart_;
    const auto total = static_cast<double>(std::max<std::size_t>(platform::graphemeCount(rest), 1));
    const auto span = std::max(end - start, milliseconds{0});
    while (platform::graphemeCount(rest) > limits_.maxCharacters) {
        const auto cut = cutPoint(rest);
        std::string head = rest.substr(0, cut);
        const auto share = static_cast<double>(platform::graphemeCount(head)) / total;
        const auto headEnd = start + milliseconds{static_cast<std::int64_t>(static_cast<double>(span.count()) * share)};
        emit(trimmed(head), start, headEnd, closed);
        start = std::max(headEnd, previousEnd_);
        rest = trimmed(rest.substr(cut));
    }
    emit(trimmed(rest), start, end, closed);
}

void CueCutter::cutOverlong(milliseconds at, std::vector<Cue>& closed) {
    while (platform::graphemeCount(open_) > limits_.maxCharacters) {
        const auto cut = cutPoint(open_);
        emit(trimmed(open_.substr(0, cut)), openStart_, at, closed);
        // The open text keeps its trailing space: the next delta's word follows it.
        open_.erase(0, cut);
        open_.erase(0, leadingSpaceLength(open_));
        openStart_ = std::max(at, previousEnd_);
    }
}

std::size_t CueCutter::cutPoint(const std::string& text) const {
    const auto boundaries = platform::graphemeBoundaries(text);
    const std::size_t limit = boundaries[std::min(limits_.maxCharacters, boundaries.size() - 1)];
    const std::size_t half = boundaries[std::min(limits_.maxCharacters / 2, boundaries.size() - 1)];
    // The last space within the limit, found walking forward through whole code points.
    std::optional<std::size_t> lastSpace;
    for (std::size_t i = 0; i < limit;) {
        const auto decoded = platform::decodeUtf8At(text, i);
        if (decoded.codePoint && isSpace(*decoded.codePoint) && i >= half) lastSpace = i;
        i += decoded.length;
    }
    return lastSpace.value_or(limit);
}

void CueCutter::emit(std::string text, milliseconds start, milliseconds end, std::vector<Cue>& closed) {
    if (text.empty()) return;
    start = std::max(start, previousEnd_);
    end = std::max(end, start + limits_.minimumDuration);
    closed.push_back(Cue{track_, nextNumber_++, start, end, std::move(text)});
    previousEnd_ = end;
}

}  // namespace orvanelle
