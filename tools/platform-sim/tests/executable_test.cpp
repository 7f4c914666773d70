/*
 * Starts the built simulator as a child process, reads its port from a pipe, makes one health
 * request and ends it with a signal.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

// Kills and reaps the child if a failed assertion leaves the test early.
struct Child {
    pid_t pid = 0;
    bool reaped = false;
    ~Child() {
        // A pid of 0 means nothing was spawned, and kill() with 0 would signal the test's own
        // process group.
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The real executable: announces its port on one stdout line, serves, and stops on SIGTERM.
TEST(Executable, AnnouncesItsPortAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = ORBEKA_SIM_EXE;
    // Port 0 lets the system pick a free port, so the printed one has to be read back.
    char* argv[] = {exe.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                    const_cast<char*>("--quiet"), nullptr};
    Child child;
    ASSERT_EQ(posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, fgets would never see end of file if the child died
    // silently.
    close(out[1]);

    FILE* stream = fdopen(out[0], "r");
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    fclose(stream);
    int port = 0;
    ASSERT_EQ(std::sscanf(line, "listening on http://127.0.0.1:%d", &port), 1) << line;

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    auto health = client.Get("/__sim/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    kill(child.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    child.reaped = true;
    // A normal exit with code 0 shows that the signal was handled and did not kill the process.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
