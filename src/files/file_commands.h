#pragma once

#include "core/executor.h"
#include "core/registry.h"
#include "core/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orbeka::files {

// Asks the person where to save a file. The page suggests a name only: the folder and the
// final name are the person's, so a page can never write where it chooses.
class SaveDialog {
  public:
    virtual ~SaveDialog() = default;
    // Answers exactly once, from any thread: the chosen path, or nothing when cancelled.
    virtual void choose(std::string suggestedName,
                        std::function<void(std::optional<std::filesystem::path>)> answer) = 0;
};

inline constexpr const char* kSaveInterrupted = "Enregistrement du fichier interrompu: ";
inline constexpr const char* kSaveFailed = "Impossible d’enregistrer le fichier.";
inline constexpr const char* kBadFileName = "Nom de fichier invalide.";

// The whole text in a file beside `path`, then renamed over it: a reader never meets half a
// file, and a failure leaves what was there.
Done writeFileReplacing(const std::filesystem::path& path, const std::string& content);

// A name the page may suggest: no folder, nothing hidden, printable and short.
bool isPlainFileName(const std::string& name);

// Implements save_file: the dialog on its own thread, the write on `executor`. Answers
// {saved: false} when the person cancels, {saved: true} once written.
void registerFileCommands(Registry& registry, Executor& executor, SaveDialog& dialog);

}  // namespace orbeka::files
