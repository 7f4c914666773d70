#pragma once

#include <httplib.h>

#include <string>

namespace sim {

// The release feed: DIR/latest.json at "/desktop/latest.json" (204 without one) and the files
// directly inside DIR at "/desktop/<name>". Nothing outside DIR is ever served.
void registerReleases(httplib::Server& server, const std::string& dir);

// A plain file name: one segment, no leading dot, no separators.
bool isPlainFileName(const std::string& name);

}  // namespace sim
