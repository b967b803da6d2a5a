/*
 * Writes the whole help text to the given stream in one pass: the commands with their options,
 * then the paths of two shipped pages, then the environment variables. Command names, options and
 * placeholders are literals that stay the same in every language, while descriptions and headings
 * are looked up in the phrasebook by key. The text is written by hand and not derived from the
 * code that parses the options, so a new option or a new value, such as another name for
 * `--format`, has to be added here as well. The stream is not flushed here, which leaves that to
 * the caller.
 */
#include "app/UsageText.h"

#include "platform/ShippedPages.h"

#include <ostream>

namespace orvanelle {

// Commands and options stay as typed; what they do is said in the user's language, one line each,
// as translated descriptions cannot be wrapped by a column count.
void UsageText::print(std::ostream& output, const Phrasebook& phrasebook, const std::filesystem::path& pagesDirectory) {
    // Pairs each key with its English text at the place of use. Both parameters are taken by
    // value, so the literals below become strings that can be moved on into the phrasebook. The
    // phrasebook is captured by reference, which holds because the lambda does not outlive this
    // call.
    const auto say = [&phrasebook](std::string key, std::string englishText) {
        return phrasebook.say(std::move(key), std::move(englishText));
    };
    // Most pieces start with a line break and end without one, so each ends the line before it,
    // and the final "\n" closes the last. Neighbouring literals join into one string: a
    // description split over source lines prints as one line and needs its space at the end of
    // each part. Short commands are padded by hand to one column: "  orvanelle credential
    // set-api-key" is 34 characters and gets 3 spaces, making 37. Limits such as 14 to 72 points
    // or 1 to 1440 minutes are part of the wording, not read from a constant, so they must be
    // changed here too.
    output << say("headless.usage.title", "Usage:") << "\n"
           << "  orvanelle [--headless] [--target CODE] [--source system|microphone|app:BUNDLE_ID]\n"
              "            [--output default|DEVICE_UID] [--original leave|lower|mute] [--json]\n"
           << "      "
           << say("headless.usage.session",
                  "Translate one session without a window; Ctrl-C stops it. The options change the settings for "
                  "this run only. --json prints one JSON object per line.")
           << "\n      --input-file PATH [--output-file PATH.wav] [--drain-seconds N]: "
           << say("headless.usage.inputFile",
                  "translate a recording instead of live audio and write the translated speech to a WAV file; the "
                  "session stops N seconds (default 3) after the last translation.")
           << "\n      --transcript PATH, --source-transcript PATH: "
           << say("headless.usage.transcriptFiles",
                  "write the translation's or the original's cues to PATH as they close, as SubRip (.srt), WebVTT "
                  "(.vtt), [hh:mm:ss] text lines (.txt) or JSON lines (.jsonl), chosen by the extension.")
           << "\n  orvanelle credential set-api-key   "
           << say("headless.usage.credentialSetApiKey", "read an OpenAI API key from standard input and save it")
           << "\n  orvanelle credential sign-in       "
           << say("headless.usage.credentialSignIn",
                  "sign in with ChatGPT in a browser: prints the address to open and waits for the browser "
                  "(Ctrl-C cancels)")
           << "\n  orvanelle credential status        "
           << say("headless.usage.credentialStatus", "tell which credential is saved")
           << "\n  orvanelle credential clear         "
           << say("headless.usage.credentialClear", "remove the saved credential")
           << "\n  orvanelle devices                  "
           << say("headless.usage.devices", "list capture sources and output devices")
           << "\n  orvanelle --languages              " << say("headless.usage.languages", "list the target languages")
           << "\n  orvanelle settings [--target CODE] [--source system|microphone|app:BUNDLE_ID]\n"
              "                     [--output default|DEVICE_UID] [--original leave|lower|mute]\n"
              "                     [--oauth-client-id ID] [--keep-transcripts on|off] [--caption-size N]\n"
              "                     [--caption-mode translation|both|source] [--price-per-minute X]\n"
              "                     [--session-limit MINUTES]\n      "
           << say("headless.usage.settings",
                  "Print the saved settings. The options change them for good: the window and later runs use them.")
           << "\n      --oauth-client-id ID: "
           << say("headless.usage.oauthClientID",
                  "store the OAuth client identifier that ChatGPT sign-in needs (\"\" removes it); "
                  "ORVANELLE_OAUTH_CLIENT_ID wins over it.")
           << "\n      --keep-transcripts on|off: "
           << say("headless.usage.keepTranscripts", "whether the transcripts of past sessions are kept on this computer.")
           << "\n      --caption-size N: "
           << say("headless.usage.captionSize", "the text size of the captions, in points (14 to 72).")
           << "\n      --caption-mode translation|both|source: "
           << say("headless.usage.captionMode", "what the captions show: the translation, both, or the original speech.")
           << "\n      --price-per-minute X: "
           << say("headless.usage.pricePerMinute",
                  "what a minute of audio sent costs you, in your own currency, for the estimate of orvanelle usage "
                  "(\"\" removes it; there is no built-in price).")
           << "\n      --session-limit MINUTES: "
           << say("headless.usage.sessionLimit", "the longest a session may run, in minutes (1 to 1440; \"\" removes the limit).")
           << "\n  orvanelle usage [--json]           "
           << say("headless.usage.usage",
                  "this month's minutes of audio sent and received, and the estimated cost of those sent when a price "
                  "per minute is saved; --json prints one JSON object")
           << "\n  orvanelle transcripts              "
           << say("headless.usage.transcripts",
                  "list the kept transcripts, newest first: ID, start, length, cues and first words")
           << "\n  orvanelle transcripts export ID [--format srt|vtt|txt|jsonl] [--track translation|source|both]\n"
              "                                 [--output PATH]\n      "
           << say("headless.usage.transcriptsExport",
                  "write a kept transcript to standard output or PATH; by default the translation as SubRip (or in "
                  "the format PATH's extension names); both puts the two tracks on one timeline")
           << "\n  orvanelle --start                  "
           << say("headless.usage.start",
                  "open the window and start translating at once, as the Start button does; without a saved "
                  "credential the window shows the setup instead")
           << "\n  orvanelle --captions [--start]     "
           << say("headless.usage.captions",
                  "open the window with the captions window beside it; with --start, translating at once")
           << "\n  orvanelle --version                "
           << say("headless.usage.version", "print the version and the versions of Qt, Boost and libpulse it runs on")
           << "\n";
    // The pages in the language of the texts above, as the window opens them.
    const platform::ShippedPages pages(pagesDirectory);
    // The code comes from the same phrasebook that supplied the descriptions, so both page lookups
    // below ask for the language the reader has just been shown, instead of working it out from
    // the environment a second time.
    const auto& language = phrasebook.localization().languageCode();
    // Each path stands on a line of its own after two spaces, so it can be copied whole. It goes
    // through string() because streaming a std::filesystem::path directly would put quotation
    // marks around it. The names of the environment variables are literals outside the phrasebook,
    // as they must be typed exactly so; only their heading is translated. The last literal ends
    // with a line break, which leaves the shell's prompt on a fresh line.
    output << say("headless.usage.privacyPage", "What is sent where, and what is kept on this computer:") << "\n  "
           << pages.file(platform::ShippedPages::privacy, language).string() << "\n"
           << say("headless.usage.languagesPage", "The languages Orvanelle translates into:") << "\n  "
           << pages.file(platform::ShippedPages::languages, language).string() << "\n"
           << say("headless.usage.environment", "Environment:")
           << " ORVANELLE_API_HOST, ORVANELLE_AUTH_HOST, ORVANELLE_OAUTH_CLIENT_ID,\n"
              "  ORVANELLE_OAUTH_REDIRECT_PORT, ORVANELLE_CA_FILE, ORVANELLE_RESOURCE_DIR, LANGUAGE / LC_ALL / LC_MESSAGES / LANG.\n";
}

}  // namespace orvanelle
