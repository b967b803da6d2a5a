/*
 * Runs the real program against a fake service and judges it by what both sides leave behind: the
 * JSON lines the program prints, the frames the service received, and the sound server's modules
 * and streams. SetUp starts the service first, because the program's environment needs its port
 * and CA file, and then stores the API key through the program itself. Tests start runs through
 * run or startHeadless, which share that environment. The service keeps its frames across runs, so
 * checks compare against a position or count taken beforehand.
 */
#include "e2e/EndToEndTest.h"

#include "platform/Base64.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>

namespace orvanelle::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<boost::json::object> jsonEvents(const std::vector<std::string>& lines) {
    std::vector<boost::json::object> events;
    for (const auto& line : lines) {
        // Log output mixed in with the JSON is passed over here. A line cut off in the middle gets
        // past this test but fails to parse and is dropped below, so callers see whole objects
        // only.
        if (line.empty() || line.front() != '{') continue;
        boost::system::error_code error;
        auto value = boost::json::parse(line, error);
        if (!error && value.is_object()) events.push_back(value.as_object());
    }
    return events;
}

bool isEvent(const std::string& line, const std::string& event, const std::string& key, const std::string& value) {
    const auto events = jsonEvents({line});
    if (events.empty()) return false;
    const auto& object = events.front();
    const auto* name = object.if_contains("event");
    if (name == nullptr || !name->is_string() || name->as_string() != event) return false;
    // With no key, the event name alone decides. Otherwise the member must be a string: a numeric
    // 5 does not match "5".
    if (key.empty()) return true;
    const auto* member = object.if_contains(key);
    return member != nullptr && member->is_string() && member->as_string() == value;
}

namespace {

// Gives an empty string for broken JSON, a non-object or a missing or non-string type, so callers
// can compare without handling errors.
std::string typeOf(const std::string& text) {
    boost::system::error_code error;
    auto value = boost::json::parse(text, error);
    if (error || !value.is_object()) return {};
    const auto* type = value.as_object().if_contains("type");
    return type != nullptr && type->is_string() ? std::string(type->as_string()) : std::string();
}

}  // namespace

ReceivedAudio receivedAudio(const FakeService& service, std::size_t fromFrame) {
    ReceivedAudio audio;
    const auto frames = service.frames();
    for (std::size_t index = fromFrame; index < frames.size(); ++index) {
        const auto& frame = frames[index];
        // typeOf has parsed the text as an object by the time the body runs, so the throwing parse
        // below can't fail on it. The "audio" member must still be a string, or the access throws.
        if (frame.kind != FakeFrame::Kind::text || typeOf(frame.data) != "session.input_audio_buffer.append") continue;
        // Counted before decoding, so an append with undecodable audio raises the count but adds
        // no samples.
        ++audio.appends;
        const auto message = boost::json::parse(frame.data).as_object();
        const auto bytes = platform::base64Decode(std::string(message.at("audio").as_string()));
        if (!bytes) continue;
        // Writing i + 1 < size copes with empty audio, where size - 1 would wrap around, and
        // leaves out an odd last byte: 5 bytes give 2 samples.
        for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
            // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes -1.
            audio.samples.push_back(static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
        }
    }
    return audio;
}

std::size_t countTextFrames(const FakeService& service, const std::string& type) {
    std::size_t count = 0;
    for (const auto& frame : service.frames()) {
        if (frame.kind == FakeFrame::Kind::text && typeOf(frame.data) == type) ++count;
    }
    return count;
}

void EndToEndTest::SetUp() {
    if (std::getenv("ORVANELLE_SOUND_SERVER") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs a sound server bed and a keyring bed";
    }
    FakeServiceOptions options;
    // A small window, so a service that stops reading pushes back on the client within a second.
    options.receiveBufferBytes = 32 * 1024;
    service = std::make_unique<FakeService>(options);
    service->acceptUpgrades();
    fs::create_directories(directory / "config");
    environment = {"ORVANELLE_API_HOST=localhost:" + std::to_string(service->port()), "ORVANELLE_CA_FILE=" + service->caFile(),
                   "XDG_CONFIG_HOME=" + (directory / "config").string(), "LANGUAGE=en", "LC_ALL=C"};
    // Comes last because it runs the program with the environment built above. A fatal failure
    // inside it keeps the test body from running.
    saveApiKey();
}

void EndToEndTest::TearDown() {
    // GoogleTest calls TearDown after a skipped SetUp too; the service is then still null and no
    // key was saved.
    if (!service) return;
    run({"credential", "clear"})->wait(30s);
}

void EndToEndTest::saveApiKey() {
    auto saved = run({"credential", "set-api-key"}, std::string(apiKey) + "\n");
    ASSERT_EQ(saved->wait(30s), 0) << saved->transcript();
}

std::unique_ptr<RunningProgram> EndToEndTest::run(const std::vector<std::string>& arguments, const std::string& input,
                                                  const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> command{ORVANELLE_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto variables = environment;
    // Added to a copy, so the extra variables apply to this run only.
    variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
    return std::make_unique<RunningProgram>(command, variables, input);
}

std::unique_ptr<RunningProgram> EndToEndTest::startHeadless(const std::vector<std::string>& arguments,
                                                            const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> command{"--headless", "--json"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, {}, extraEnvironment);
}

bool EndToEndTest::waitForStatus(RunningProgram& program, const std::string& status, std::chrono::milliseconds limit) {
    return program.waitForOutputLine([&](const std::string& line) { return isEvent(line, "status", "status", status); }, limit);
}

std::optional<std::string> EndToEndTest::errorMessage(const RunningProgram& program) {
    for (const auto& event : jsonEvents(program.outputLines())) {
        // Each JSON object line must carry a string "event", and an error line a string "message";
        // at and as_string throw otherwise.
        if (event.at("event").as_string() == "error") return std::string(event.at("message").as_string());
    }
    return std::nullopt;
}

std::string EndToEndTest::brief(const RunningProgram& program) {
    std::istringstream lines(program.transcript());
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" debug [") != std::string::npos || line.find("\"counters\"") != std::string::npos) continue;
        kept += line + "\n";
    }
    return kept;
}

bool EndToEndTest::waitForAppends(std::size_t since, std::size_t count, std::chrono::milliseconds limit) {
    // Here since is a frame index, not a number of appends: with 7 frames received before, passing
    // 7 makes the search begin at the first new one.
    return eventually([&] { return receivedAudio(*service, since).appends >= count; }, limit);
}

void EndToEndTest::stopWithCtrlC(RunningProgram& program) {
    // Taken before the signal, since closes from earlier sessions stay in the service's frames;
    // exactly one more must appear.
    const auto closesBefore = countTextFrames(*service, "session.close");
    program.signal(SIGINT);
    const auto status = program.wait(60s);
    EXPECT_EQ(status, 0) << program.transcript();
    EXPECT_EQ(countTextFrames(*service, "session.close"), closesBefore + 1);
    const auto lines = program.outputLines();
    // Stops here on empty output, because lines.back() below needs at least one line.
    ASSERT_FALSE(lines.empty());
    // The last status is Ready; only the session's usage follows it.
    const auto lastStatus = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.find(R"("event":"status")") != std::string::npos;
    });
    ASSERT_NE(lastStatus, lines.rend()) << program.transcript();
    EXPECT_TRUE(isEvent(*lastStatus, "status", "status", "Ready")) << program.transcript();
    EXPECT_NE(lines.back().find(R"({"event":"usage",)"), std::string::npos) << program.transcript();
}

void EndToEndTest::expectANewSessionWorks(const std::vector<std::string>& arguments) {
    const auto tone = writeToneWav(directory, 523, 20);
    FakeApp player(tone, "Player", "org.example.player");
    // Read before the program starts, so none of its appends are missed and those of earlier
    // sessions don't count.
    const auto framesBefore = service->frames().size();
    auto session = startHeadless(arguments);
    ASSERT_TRUE(waitForStatus(*session, "Listening")) << session->transcript();
    // A failure here doesn't end the function, so the session is still stopped with Ctrl-C.
    EXPECT_TRUE(waitForAppends(framesBefore, 10)) << session->transcript();
    stopWithCtrlC(*session);
}

std::string EndToEndTest::soundServerModules() {
    // Indices change when a module is loaded again; what is loaded, with which arguments, does not.
    std::istringstream lines(shellOutput("pactl list short modules"));
    // Sorts the entries, so load order doesn't matter, and keeps duplicates, so a second copy of a
    // module with the same arguments still shows as a difference.
    std::multiset<std::string> modules;
    for (std::string line; std::getline(lines, line);) {
        const auto afterIndex = line.find('\t');
        modules.insert(afterIndex == std::string::npos ? line : line.substr(afterIndex + 1));
    }
    std::string joined;
    for (const auto& module : modules) joined += module + "\n";
    return joined;
}

void EndToEndTest::expectNothingLeftBy(const RunningProgram& program, const std::string& modulesBefore) {
    // The server lets go of a client's streams as it notices the client gone.
    const std::string owner = "application.process.id = \"" + std::to_string(program.pid()) + "\"";
    EXPECT_TRUE(eventually(
        [&] {
            return shellOutput("pactl list sink-inputs").find(owner) == std::string::npos &&
                   shellOutput("pactl list source-outputs").find(owner) == std::string::npos;
        },
        5s));
    // Compares for equality, so a module that has disappeared fails as well as one left loaded.
    // The caller must have taken modulesBefore from soundServerModules before the run.
    EXPECT_TRUE(eventually([&] { return soundServerModules() == modulesBefore; }, 5s))
        << "before:\n" << modulesBefore << "after:\n" << soundServerModules();
}

}  // namespace orvanelle::test
