/*
 * Registers the call that saves text from the page to disk. The suggested name is checked first,
 * then the dialog answers with a path or nothing, and only a chosen path leads to a write posted
 * on the executor. The registry, the executor and the dialog are joined by callbacks, so both
 * references must outlive the registered handler.
 */
#include "files/file_commands.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace orbeka::files {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

}  // namespace

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
    // Read as unsigned: where char is signed, the UTF-8 bytes of an accented letter would be
    // negative, fall below 0x20 and be refused.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

Done writeFileReplacing(const std::filesystem::path& path, const std::string& content) {
    // "report.csv" is first written as "report.csv.part" in the same folder, which keeps the
    // rename within one file system.
    std::filesystem::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(kSaveFailed);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Pushes buffered bytes out now, so that a full disk shows in the check below, before the
        // rename.
        out.flush();
        if (!out) {
            // Windows does not delete a file that is still open this way.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return fail(kSaveFailed);
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return fail(kSaveFailed);
    }
    return done();
}

void registerFileCommands(Registry& registry, Executor& executor, SaveDialog& dialog) {
    // The page suggests a name; where the file goes is chosen by the person in the host's dialog.
    registry.add(
        "save_file", {{"suggestedName", ArgType::String}, {"content", ArgType::String}},
        [&executor, &dialog](Json args, Reply reply) {
            std::string name = args.at("suggestedName").get<std::string>();
            if (!isPlainFileName(name)) return reply(Outcome::fail(kBadFileName));
            // Shared because std::function copies its captures: the text is then held once,
            // however often the callbacks are copied.
            auto content = std::make_shared<std::string>(args.at("content").get<std::string>());
            dialog.choose(std::move(name), [&executor, content, reply = std::move(reply)](
                                               std::optional<std::filesystem::path> chosen) {
                if (!chosen) return reply(Outcome::ok(Json{{"saved", false}}));
                executor.post([path = *chosen, content, reply] {
                    try {
                        const Done written = writeFileReplacing(path, *content);
                        reply(written.ok() ? Outcome::ok(Json{{"saved", true}})
                                           : Outcome::fail(written.error()));
                    } catch (const std::exception& e) {
                        reply(Outcome::fail(std::string(kSaveInterrupted) + e.what()));
                    }
                });
            });
        });
}

}  // namespace orbeka::files
