#include "app/bridge.h"
#include "app/single_instance.h"
#include "app/thread_pool_executor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace orbeka;
using namespace std::chrono_literals;

namespace {

fs::path freshDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto dir =
        fs::temp_directory_path() / (std::string("orbeka-process-") + test->name() + "-" +
                                     std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(dir);
    return dir;
}

// A private folder with a short path, standing for the runtime folder (/run/user/<uid>): a
// socket's path must stay under about a hundred bytes.
fs::path privateRunDir(const char* tag) {
    const auto dir =
        fs::temp_directory_path() /
        (std::string("orb-") + tag + "-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

}  // namespace

TEST(ThreadPoolExecutor, ShutDownEndsWaitsThatWatchTheStopAndGivesUpOnOthers) {
    ThreadPoolExecutor pool(2);
    std::atomic<bool> stopped{false};
    std::atomic<bool> release{false};
    pool.post([&, token = pool.stopToken()] {
        while (!token.stop_requested()) std::this_thread::sleep_for(5ms);
        stopped = true;
    });
    pool.post([&] {
        while (!release) std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_for(20ms);

    // The stubborn task keeps the pool busy: the bound holds and says so.
    EXPECT_FALSE(pool.shutDown(100ms));
    EXPECT_TRUE(stopped);
    release = true;
    EXPECT_TRUE(pool.shutDown(5s));
}

TEST(ThreadPoolExecutor, ShutDownRunsStopCallbacksOnce) {
    ThreadPoolExecutor pool(1);
    int calls = 0;
    std::stop_callback wake(pool.stopToken(), [&] { ++calls; });
    EXPECT_TRUE(pool.shutDown(1s));
    EXPECT_TRUE(pool.shutDown(1s));
    EXPECT_EQ(calls, 1);
}

TEST(LockWait, ReadsWholeSecondsUpToAMinute) {
    const std::pair<std::optional<std::string>, std::chrono::milliseconds> cases[] = {
        {std::nullopt, 0ms}, {"30", 30s}, {"0", 0ms}, {"600", 60s},
        {"-5", 0ms},         {"3s", 0ms}, {"", 0ms},  {"9999999999999", 0ms},
    };
    for (const auto& [value, wait] : cases) {
        SCOPED_TRACE(value.value_or("(absent)"));
        EXPECT_EQ(lockWaitFrom(value), wait);
    }
}

// The socket never gets a bare name (which Qt would put in the shared temporary folder, where
// another user could take it first): a file in the runtime folder when that folder is private,
// else in the data folder, else none.
TEST(InstanceServerName, IsAFileInAFolderOnlyThisUserCanWriteTo) {
    const auto dir = freshDir();
    const auto run = privateRunDir("name");
    const auto open = dir / "open";
    const auto file = dir / "file";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    std::ofstream(file) << "x";
    const fs::path data = "/home/ana/.local/share/com.orbeka.desktop";
    const fs::path deep = "/home/" + std::string(120, 'a') + "/com.orbeka.desktop";
    const QString inData = "/home/ana/.local/share/com.orbeka.desktop/instance.sock";

    enum Where { InRuntime, InData, Nowhere };
    struct Case {
        const char* name;
        fs::path dataDir;
        std::optional<fs::path> runtimeDir;
        Where where;
    };
    const Case cases[] = {
        {"private runtime folder", data, run, InRuntime},
        {"no runtime folder", data, std::nullopt, InData},
        {"runtime folder others may write to", data, open, InData},
        {"relative runtime folder", data, fs::path("run"), InData},
        {"missing runtime folder", data, dir / "gone", InData},
        {"runtime folder that is a file", data, file, InData},
        {"deep data folder, private runtime folder", deep, run, InRuntime},
        {"deep data folder and no runtime folder", deep, std::nullopt, Nowhere},
    };
    const QString runPrefix = QString::fromStdString(run.string()) + "/com.orbeka.desktop-";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = instanceServerName(c.dataDir, "com.orbeka.desktop", c.runtimeDir);
        ASSERT_EQ(name.has_value(), c.where != Nowhere);
        if (c.where == InRuntime) {
            EXPECT_TRUE(name->startsWith(runPrefix) && name->endsWith(".sock"))
                << name->toStdString();
        } else if (c.where == InData) {
            EXPECT_EQ(*name, inData);
        }
    }
    // Each data folder (each user, each test home) has its own socket in a shared runtime folder.
    EXPECT_NE(instanceServerName(data, "com.orbeka.desktop", run),
              instanceServerName(data / "other", "com.orbeka.desktop", run));
    fs::remove_all(dir);
    fs::remove_all(run);
}

TEST(SingleInstance, ASecondLaunchFindsTheFirstAndAsksForItsWindow) {
    const auto dir = freshDir();
    const auto run = privateRunDir("launch");
    SingleInstance first(dir, "com.orbeka.desktop", run);
    ASSERT_TRUE(first.acquire(0ms));
    int activations = 0;
    ASSERT_TRUE(first.listen([&] { ++activations; }));

    SingleInstance second(dir, "com.orbeka.desktop", run);
    EXPECT_FALSE(second.acquire(50ms));
    EXPECT_TRUE(second.askRunningToActivate(2s));
    for (int i = 0; i < 200 && activations == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(activations, 1);
    // The socket is in the runtime folder, and nothing of ours in the data folder but the lock.
    std::vector<std::string> sockets;
    for (const auto& entry : fs::directory_iterator(run))
        sockets.push_back(entry.path().filename().string());
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_TRUE(sockets[0].starts_with("com.orbeka.desktop-")) << sockets[0];
    EXPECT_TRUE(fs::is_socket(run / sockets[0]));
    EXPECT_FALSE(fs::exists(dir / "instance.sock"));

    // Once the first lets go (it exits), a restarted process gets the lock.
    first.release();
    SingleInstance third(dir, "com.orbeka.desktop", run);
    EXPECT_TRUE(third.acquire(0ms));
    EXPECT_TRUE(third.listen([] {}));
    third.release();
    fs::remove_all(dir);
    fs::remove_all(run);
}

TEST(SingleInstance, ARestartWaitsForTheLockToBeLetGo) {
    const auto dir = freshDir();
    auto first = std::make_unique<SingleInstance>(dir, "com.orbeka.desktop", std::nullopt);
    ASSERT_TRUE(first->acquire(0ms));
    std::thread exiting([&] {
        std::this_thread::sleep_for(200ms);
        first->release();
    });
    SingleInstance next(dir, "com.orbeka.desktop", std::nullopt);
    EXPECT_TRUE(next.acquire(10s));
    exiting.join();
    fs::remove_all(dir);
}

TEST(SingleInstance, NobodyAnsweringIsReportedWithinThePatience) {
    const auto dir = freshDir();
    SingleInstance lone(dir, "com.orbeka.desktop", std::nullopt);
    EXPECT_FALSE(lone.askRunningToActivate(300ms));
    fs::remove_all(dir);
}

// The bridge asks who is calling before anything else: a main frame that shows anything but
// the packaged UI gets the refusal, even for a name that is allowed and well formed.
TEST(Bridge, ACallerOtherThanThePackagedUiIsRefusedBeforeAnyHandler) {
    Registry registry({"app|version"});
    int ran = 0;
    registry.add("app|version", {}, immediate([&](const Json&) {
                     ++ran;
                     return Outcome::ok("1.0.0");
                 }));
    bool packaged = false;
    Bridge bridge(registry, [&] { return packaged; });
    std::vector<std::tuple<QString, bool, QString>> answers;
    QObject::connect(&bridge, &Bridge::settled,
                     [&](const QString& id, bool ok, const QString& payload) {
                         answers.emplace_back(id, ok, payload);
                     });
    const auto settle = [&](const QString& id) {
        bridge.invoke(id, "app|version", "{}");
        for (int i = 0; i < 100 && answers.empty(); ++i) QCoreApplication::processEvents();
    };

    settle("doc:1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<0>(answers[0]), "doc:1");
    EXPECT_FALSE(std::get<1>(answers[0]));
    EXPECT_EQ(std::get<2>(answers[0]).toStdString(), Json(refusedCaller()).dump());
    EXPECT_EQ(ran, 0);

    packaged = true;
    answers.clear();
    settle("doc:2");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::get<1>(answers[0]));
    EXPECT_EQ(ran, 1);
}

// The form the UI uses: the answer is the value of the future the channel waits on, "1" and the
// payload or "0" and the failure, whether the handler answered at once or later from a worker;
// a payload already written as text goes out as it is.
TEST(Bridge, CallAnswersThroughItsFuture) {
    Registry registry({"app|version", "sql|select"});
    registry.add("app|version", {}, immediate([](const Json&) { return Outcome::ok("1.0.0"); }));
    std::thread worker;
    const std::string rows = R"({"columns":["a","b"],"rows":[[1,"é"]]})";
    registry.add("sql|select", {}, [&](Json, Reply reply) {
        worker = std::thread([reply, rows] { reply(Outcome::okText(rows)); });
    });
    bool packaged = true;
    Bridge bridge(registry, [&] { return packaged; });

    EXPECT_EQ(bridge.call("app|version", "{}").result().toStdString(), "1\"1.0.0\"");
    auto later = bridge.call("sql|select", "{}");
    later.waitForFinished();
    worker.join();
    EXPECT_EQ(later.result().toStdString(), "1" + rows);
    EXPECT_EQ(bridge.call("nope", "{}").result().toStdString(),
              "0" + Json(unknownName("nope")).dump());

    packaged = false;
    EXPECT_EQ(bridge.call("app|version", "{}").result().toStdString(),
              "0" + Json(refusedCaller()).dump());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
