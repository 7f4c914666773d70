/*
 * Runs a throwaway cupsd for as long as the object lives. The constructor writes the
 * configuration, starts the process, waits for its socket and points CUPS_SERVER at it; the
 * destructor puts the variable back and stops the process. In between, addQueue() comes before any
 * job for that queue, and drain() before output() is read, since lp returns once a job is queued,
 * not once it is written. CUPS_SERVER belongs to the whole process, so overlapping instances must
 * end in reverse order of creation.
 */
#pragma once

// A CUPS scheduler of the test's own: configuration, spool and logs in a temporary folder, a
// local socket only, queues whose device is a file and whose only filter passes bytes through.
// Clients of this process (and the children it starts) reach it through CUPS_SERVER.

#include "io/child_process.h"
#include "support/temp_dir.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orbeka::testing {

class PrivateCups {
  public:
    PrivateCups() {
        namespace fs = std::filesystem;
        // Filters run as the user lp, who must be able to walk down to the output files.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        for (const char* sub : {"state", "cache", "spool", "tmp"}) fs::create_directory(dir_ / sub);
        // copy_file throws when the installed CUPS lacks one of these, so the test stops here and
        // not later at a job of unknown type.
        for (const char* f : {"raw.types", "raw.convs"})
            fs::copy_file(fs::path("/etc/cups") / f, dir_ / f);
        const std::string root = dir_.path().string();
        // The stream is a temporary: it is flushed and closed at the semicolon, so cupsd finds the
        // file complete.
        std::ofstream(dir_ / "cupsd.conf") << "Listen " << socket() << "\n"
                                           << "LogLevel warn\nBrowsing No\nWebInterface No\n"
                                           << "<Location />\n  Order allow,deny\n  Allow all\n"
                                           << "</Location>\n";
        // FileDevice Yes is what makes cupsd accept the file: device addresses that addQueue()
        // gives; by default it refuses them.
        std::ofstream(dir_ / "cups-files.conf")
            << "ServerRoot " << root << "\nStateDir " << root << "/state\nCacheDir " << root
            << "/cache\nRequestRoot " << root << "/spool\nTempDir " << root << "/tmp\nErrorLog "
            << root << "/error_log\nAccessLog " << root << "/access_log\nPageLog " << root
            << "/page_log\nPrintcap " << root << "/printcap\nFileDevice Yes\n";
        std::ofstream(dir_ / "passthrough.ppd")
            << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
               "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
               "*PCFileName: \"PASSTHRU.PPD\"\n*Manufacturer: \"Orbeka\"\n"
               "*Product: \"(Passthrough)\"\n*ModelName: \"Passthrough\"\n"
               "*ShortNickName: \"Passthrough\"\n*NickName: \"Passthrough\"\n"
               "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
               "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
               "*cupsFilter: \"application/vnd.cups-raw 0 gziptoany\"\n"
               "*cupsFilter: \"application/octet-stream 0 gziptoany\"\n"
               "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
               "*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
               "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
               "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";

        const std::string conf = (dir_ / "cupsd.conf").string();
        const std::string files = (dir_ / "cups-files.conf").string();
        // -f keeps cupsd in the foreground, so pid_ remains the server's own process and the
        // destructor can signal and reap it.
        std::vector<std::string> args = {"cupsd", "-f", "-c", conf, "-s", files};
        // The pointers lead into the strings of args, which must stay unchanged until the spawn
        // call returns. The null marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "cupsd", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cupsd cannot be started (is CUPS installed?)");
        // Waits at most 200 x 25 ms = 5 s for the socket; a client run earlier would find nothing
        // to connect to.
        for (int i = 0; i < 200 && !fs::exists(socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Copied, because setenv may invalidate the pointer. An empty optional records that the
        // variable was not set, so the destructor removes it instead of leaving it blank.
        if (const char* old = ::getenv("CUPS_SERVER")) savedServer_ = old;
        ::setenv("CUPS_SERVER", socket().c_str(), 1);
    }
    ~PrivateCups() {
        if (savedServer_)
            ::setenv("CUPS_SERVER", savedServer_->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
        ::kill(pid_, SIGTERM);
        // The wait reaps the child and also sets the order: cupsd has exited before dir_,
        // destroyed after this body, goes away.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would signal and reap the same process a second time.
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // A queue printing into `output()` of the same name; the first one is the default.
    void addQueue(const std::string& name) {
        // -E after the queue name enables the queue and lets it accept jobs; placed before -p,
        // lpadmin would read it as a request for encryption.
        run({"lpadmin", "-p", name, "-E", "-v", "file://" + output(name).string(), "-P",
             (dir_ / "passthrough.ppd").string()});
        if (!hasDefault_) run({"lpadmin", "-d", name});
        hasDefault_ = true;
    }
    std::filesystem::path output(const std::string& queue) const { return dir_ / (queue + ".out"); }
    // Waits (bounded) until the queue has no job left.
    void drain(const std::string& queue) {
        // 200 tries 50 ms apart, so about 10 s plus the time lpstat takes. A failed lpstat counts
        // as "not empty yet" and is tried again.
        for (int i = 0; i < 200; ++i) {
            io::ProcessRequest request;
            request.argv = {"lpstat", "-o", queue};
            const auto listed = runner_.run(request);
            if (listed.ok() && listed.value().succeeded() && listed.value().out.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the queue " + queue + " did not empty");
    }

  private:
    std::string socket() const { return (dir_ / "cups.sock").string(); }
    void run(std::vector<std::string> argv) {
        io::ProcessRequest request;
        request.argv = std::move(argv);
        const auto ran = runner_.run(request);
        // argv has been moved from, hence request.argv[0]. The text is the tool's error output if
        // it ran, or the runner's own error if it did not.
        if (!ran.ok() || !ran.value().succeeded())
            throw std::runtime_error(request.argv[0] +
                                     " failed: " + (ran.ok() ? ran.value().err : ran.error()));
    }

    TempDir dir_;
    // Set by posix_spawnp. A constructor that throws skips the destructor, so kill() is not
    // reached with -1, which would signal every process it may.
    pid_t pid_ = -1;
    bool hasDefault_ = false;
    std::optional<std::string> savedServer_;
    io::SystemProcessRunner runner_;
};

}  // namespace orbeka::testing
