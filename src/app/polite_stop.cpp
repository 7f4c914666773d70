#include "app/polite_stop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif

namespace orbeka {
namespace {

// The one place a signal may reach: what to run on the event loop's thread.
std::function<void()> politeStop;

}  // namespace

#if defined(_WIN32)

namespace {

QObject* stopContext = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    // Called on a thread of its own; the event loop does the work.
    QMetaObject::invokeMethod(
        stopContext, [] { politeStop(); }, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void quitOnPoliteStop(QObject* context, std::function<void()> stop) {
    politeStop = std::move(stop);
    stopContext = context;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // The end of the user's session reaches a windowed application through the session manager.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, context, [] { politeStop(); });
}

#else

namespace {

int wakeFd = -1;

void onSignal(int) {
    const char byte = 1;
    // write() is async-signal-safe; the event loop reads the byte.
    [[maybe_unused]] const auto n = ::write(wakeFd, &byte, 1);
}

}  // namespace

void quitOnPoliteStop(QObject* context, std::function<void()> stop) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
    politeStop = std::move(stop);
    wakeFd = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = fds[1]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        politeStop();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks politely; a second one, if the stop itself were stuck, kills.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#endif

}  // namespace orbeka
