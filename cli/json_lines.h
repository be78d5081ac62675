// JSON Lines: one JSON object per line, written whole and flushed, so that a reader at
// the other end of a pipe sees each event as it happens. Texts that are not UTF-8 (a file
// name in another encoding) are written with replacement characters rather than lost.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

namespace vexlor::cli {

// Keys in the order they were set, so that every line begins with its "event".
using Json = nlohmann::ordered_json;

inline void WriteJsonLine(std::ostream& out, const Json& event) {
  out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out.flush();
}

}  // namespace vexlor::cli
