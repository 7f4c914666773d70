/*
 * Starts the simulator from the command line and serves until SIGINT or SIGTERM arrives. The exit
 * code is 0 after help or a normal stop, 2 for bad options and 1 when the port cannot be bound.
 */
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "simulator.h"

int main(int argc, char** argv) {
    auto parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.showHelp) {
        std::cout << sim::usageText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << parsed.error << "\n" << sim::usageText();
        return 2;
    }

    // Signals are taken by one waiting thread, which stops the server cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, because threads inherit the mask and sigwait needs these
    // signals blocked everywhere.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::Simulator simulator(parsed.options);
    if (simulator.bind() < 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << parsed.options.port << "\n";
        return 1;
    }
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        simulator.stop();
    });
    waiter.detach();

    std::printf("listening on %s\n", simulator.baseUrl().c_str());
    // A piped stdout is buffered, and run() would hold the line back without this.
    std::fflush(stdout);
    simulator.run();
    return 0;
}
