/*
 * Serves the files of one directory over HTTP, reading them from disk at each request, so a
 * replaced file shows without a restart. A requested name passes isPlainFileName and fileInside
 * before readFile loads the whole file into memory.
 */
#include "releases.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http_util.h"

namespace sim {

namespace fs = std::filesystem;

bool isPlainFileName(const std::string& name) {
    // The leading dot rule also refuses "." and "..".
    if (name.empty() || name.size() > 255 || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

namespace {

// The regular file `name` directly inside `dir`, links resolved, or nothing.
std::optional<fs::path> fileInside(const std::string& dir, const std::string& name) {
    if (dir.empty() || !isPlainFileName(name)) return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical so that their parents can be compared even if dir is relative
    // or a link. A link inside dir that points elsewhere ends up with another parent and gives
    // nothing.
    const fs::path root = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(root / name, ec);
    if (ec || file.parent_path() != root || !fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void registerReleases(httplib::Server& server, const std::string& dir) {
    // Must be registered before the pattern below, which matches latest.json as well: the server
    // takes the first route that fits.
    server.Get("/desktop/latest.json", [dir](const httplib::Request&, httplib::Response& res) {
        auto file = fileInside(dir, "latest.json");
        auto body = file ? readFile(*file) : std::nullopt;
        if (!body) {
            res.status = 204;
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(*body, "application/json");
    });
    server.Get(R"(/desktop/([^/]+))", [dir](const httplib::Request& req, httplib::Response& res) {
        auto file = fileInside(dir, req.matches[1]);
        auto body = file ? readFile(*file) : std::nullopt;
        if (!body) {
            sendError(res, 404, "not_found", "No such release file.");
            return;
        }
        res.set_content(*body, "application/octet-stream");
    });
}

}  // namespace sim
