// Writing a whole file so that it appears complete or not at all: the bytes
// go to a temporary file in the same folder, which is flushed and renamed
// over the target only once it is complete. Used for the measurement files
// and the chart images.
#pragma once

#include <string>
#include <string_view>

namespace atomicfile {

struct WriteResult {
  bool ok = false;
  std::string reason;  // why not, in the operating system's words
};

// Writes bytes to path. On failure no file is left behind (neither the
// temporary one nor a part of path) and whatever was at path stays.
WriteResult WriteWhole(const std::string& path, std::string_view bytes);

}  // namespace atomicfile
