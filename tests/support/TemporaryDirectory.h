/*
 * Gives a test its own directory for as long as an object lives, with helpers that write and read
 * whole files byte for byte.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvanelle::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanelle-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so `pattern` holds the real name only after
        // this call.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not make a temporary directory");
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        // With an error code remove_all reports failures there instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    // The unnamed stream closes at the end of the statement, so the content can be read back once
    // this returns.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace orvanelle::test
