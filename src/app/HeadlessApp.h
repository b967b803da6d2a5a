#pragma once

#include "app/AppPlatform.h"
#include "app/CommandContext.h"

#include <boost/asio/io_context.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace orvanelle {

// The terminal face of the application: hands the command line to the command it names (a
// session without a window when it names none).
class HeadlessApp {
public:
    HeadlessApp(AppPlatform& platform, boost::asio::io_context& mainContext, std::ostream& output, std::ostream& errors);

    // Runs the command in `arguments` (without the program name) and returns the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    CommandContext context_;
};

}  // namespace orvanelle
