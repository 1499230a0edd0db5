// Writing a whole file so that it appears complete or not at all: the bytes
// go to a hidden temporary file in the same folder, which is checked to its
// last byte, flushed and renamed over the target only once it is complete;
// the folder is flushed after the rename. The one writer of whole files:
// measurement files, chart images and reports.
#pragma once

#include <string>
#include <string_view>

namespace atomicfile {

struct WriteResult {
  bool ok = false;
  std::string reason;  // why not, in the operating system's words
};

// Writes bytes to path. On failure no file is left behind (neither the
// temporary one nor a part of path) and whatever was at path stays. An
// existing file keeps its permission bits. A symbolic link, a hard-linked
// file, a folder, FIFO or device at path is refused and left as it is; with
// replace false so is any existing entry.
WriteResult WriteWhole(const std::string& path, std::string_view bytes, bool replace = true);

// True for the names of the temporary files WriteWhole makes: a leading dot
// and the ending ".calotmp" after six random characters.
bool IsTempName(std::string_view name);

// Removes the temporary files of writes that a killed process left in
// folder; one that a running write still holds stays. Returns how many went.
int RemoveLeftovers(const std::string& folder);

}  // namespace atomicfile
