/*
 * Exercises the save_file command from its JSON arguments to the bytes on disk, with a scripted
 * dialog in place of the system's. The command checks the arguments and the suggested name, asks
 * the dialog for a path, then writes the content there. The tests look at the dialog's record and
 * the temporary folder to see how far a call got.
 */
#include "files/file_commands.h"
#include "core/command_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

using namespace orbeka;
using namespace orbeka::files;

namespace {

// Answers with the path it was given (nothing: the person cancelled), and remembers the name
// the page suggested.
class FakeSaveDialog final : public SaveDialog {
  public:
    // Empty until a test sets it, so the dialog behaves as cancelled by default.
    std::optional<std::filesystem::path> chosen;
    std::vector<std::string> suggested;
    void choose(std::string name,
                std::function<void(std::optional<std::filesystem::path>)> answer) override {
        suggested.push_back(std::move(name));
        // Answers before returning, which lets the fixture's call read the result as soon as
        // dispatch is done.
        answer(chosen);
    }
};

struct Fixture {
    Registry registry{allowedCalls()};
    InlineExecutor executor;
    FakeSaveDialog dialog;
    orbeka::testing::TempDir dir;

    Fixture() { registerFileCommands(registry, executor, dialog); }
    Outcome call(const Json& args) {
        std::optional<Outcome> result;
        registry.dispatch("save_file", args.dump(), [&](Outcome o) { result = std::move(o); });
        if (!result) throw std::logic_error("no answer");
        return *result;
    }
};

std::string contentOf(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(SaveFile, WritesTheTextWhereThePersonChoseReplacingWhatWasThere) {
    Fixture f;
    const auto path = f.dir.path() / "rapport.csv";
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the save starts.
    std::ofstream(path) << "an older, longer export that must not leave a tail";
    f.dialog.chosen = path;
    // The literal is split before the f because it is a hex digit and would otherwise be read as
    // part of the \xA9 escape. The byte order mark and the CRLF endings must come through
    // unchanged.
    const std::string csv =
        "\xEF\xBB\xBFType;R\xC3\xA9"
        "f\xC3\xA9rence\r\nVente;#POS_K7QX_1\r\n";

    const auto saved =
        f.call({{"suggestedName", "rapport-caisse-K7QX-2026-12-16.csv"}, {"content", csv}});

    ASSERT_TRUE(saved.isOk()) << saved.error();
    EXPECT_EQ(saved.value(), (Json{{"saved", true}}));
    EXPECT_EQ(contentOf(path), csv);
    EXPECT_EQ(f.dialog.suggested, std::vector<std::string>{"rapport-caisse-K7QX-2026-12-16.csv"});
    // No partial file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "rapport.csv.part"));
}

TEST(SaveFile, ACancelledDialogWritesNothing) {
    Fixture f;
    const auto saved = f.call({{"suggestedName", "rapport.csv"}, {"content", "x"}});
    ASSERT_TRUE(saved.isOk());
    EXPECT_EQ(saved.value(), (Json{{"saved", false}}));
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()));
}

TEST(SaveFile, AFolderThatCannotBeWrittenIsAnError) {
    Fixture f;
    // The folder named missing is not created, so the path cannot be opened for writing.
    f.dialog.chosen = f.dir.path() / "missing" / "rapport.csv";
    const auto saved = f.call({{"suggestedName", "rapport.csv"}, {"content", "x"}});
    ASSERT_FALSE(saved.isOk());
    EXPECT_EQ(saved.error(), kSaveFailed);
}

TEST(SaveFile, ThePageSuggestsANameNeverAPath) {
    const std::vector<std::string> names = {
        "",        "../rapport.csv", "/etc/passwd",        "dossier/rapport.csv", "C:\\rapport.csv",
        ".bashrc", "a\nb.csv",       std::string(256, 'a')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Fixture f;
        // With a writable path ready, a name that slipped through would be saved and fail the
        // test.
        f.dialog.chosen = f.dir.path() / "rapport.csv";
        const auto saved = f.call({{"suggestedName", name}, {"content", "x"}});
        ASSERT_FALSE(saved.isOk());
        EXPECT_EQ(saved.error(), kBadFileName);
        EXPECT_TRUE(f.dialog.suggested.empty());
    }
}

TEST(SaveFile, ArgumentsOfTheWrongShapeAreRefusedBeforeTheDialog) {
    Fixture f;
    // The first call lacks the content, the second gives a number as the name.
    EXPECT_FALSE(f.call({{"suggestedName", "rapport.csv"}}).isOk());
    EXPECT_FALSE(f.call({{"suggestedName", 3}, {"content", "x"}}).isOk());
    EXPECT_TRUE(f.dialog.suggested.empty());
}
