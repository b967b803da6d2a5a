// orvanelle-sink-guard PREFIX SINK: started by orvanelle when it loads a private sink, with a socket
// on standard input. Each "move INPUT SINK" line says where an input came from; "done" means
// orvanelle gave everything back itself. When the socket closes without "done", orvanelle was
// killed or crashed: put the inputs back where they were and unload the sink, so nobody stays muted.
#include "platform/audio/pulse/PulseAudioPrivateSink.h"

#include <csignal>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    using namespace orvanelle::platform::audio::pulse;
    if (argc != 3) {
        std::cerr << "usage: orvanelle-sink-guard PREFIX SINK\n";
        return 2;
    }
    // Signals meant for orvanelle (a terminal's Ctrl-C, a session's hang-up) must not end the guard
    // before orvanelle has had its say.
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(number, SIG_IGN);
    std::map<std::uint32_t, std::string> origins;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "done") return 0;
        std::istringstream words(line);
        std::string verb;
        std::uint32_t input = 0;
        std::string sink;
        if (words >> verb >> input >> sink && verb == "move") origins[input] = sink;
    }
    PulseAudioContext::Options options;
    options.applicationName = "Orvanelle";
    options.applicationID = std::string(argv[1]) + ".sink-guard";
    options.identifierPrefix = argv[1];
    PulseAudioContext context(options);
    return PulseAudioPrivateSink::giveBack(context, argv[2], origins) == 0 ? 0 : 1;
}
