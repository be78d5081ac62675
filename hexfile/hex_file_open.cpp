#include "hexfile/hex_file_open.h"

#include "platform/file_system.h"

namespace vexlor {

int OpenHexFileForReading(const std::string& path) { return OpenRegularFileForReading(path); }

}  // namespace vexlor
