#pragma once

#include <filesystem>
#include <string_view>

namespace orvanelle::platform {

// Writes `content` to `path` whole or not at all: into a temporary file beside it, synced, then
// renamed over it, so a reader or a crash sees the old file or the new one, never a torn one. A
// file that is there keeps its permissions; a new one gets the process's umask. A symbolic link is
// followed, so the file it names is replaced rather than the link. Throws std::system_error naming
// the step that failed; the temporary file is gone either way.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace orvanelle::platform
