// POSIX sockets under the portable TCP code of tcp.cpp.
#include "io/tcp_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace orbeka::io::platform {

int pollOne(PollEntry& entry, int millis) { return ::poll(&entry, 1, millis); }
int lastCode() { return errno; }
bool inProgress(int code) { return code == EINPROGRESS || code == EINTR; }
bool wouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINTR; }
// A connection that went away before it was accepted is no failure of the listener.
bool acceptTransient(int code) {
    return wouldBlock(code) || code == ECONNABORTED || code == EPROTO;
}
bool missingAddress(int code) {
    return code == EADDRNOTAVAIL || code == EAFNOSUPPORT || code == EPFNOSUPPORT;
}
int pollMany(PollEntry* entries, std::size_t count, int millis) {
    return ::poll(entries, static_cast<nfds_t>(count), millis);
}
void setNonBlocking(Socket::Native s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
// Sockets must not leak into the children we start (a browser launcher), which could keep a
// port bound after we closed it.
[[maybe_unused]] static void closeOnExec(Socket::Native s) {
    if (s >= 0) ::fcntl(s, F_SETFD, ::fcntl(s, F_GETFD) | FD_CLOEXEC);
}
Socket::Native acceptOne(Socket::Native listener) {
#if defined(__linux__)
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const Socket::Native s = ::accept(listener, nullptr, nullptr);
    closeOnExec(s);
    return s;
#endif
}
// A port left in TIME_WAIT by the previous run may be bound again; a port another socket
// listens on still cannot be.
void preventOthersBinding(Socket::Native s) {
    const int reuse = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
}
void shutdownWrite(Socket::Native s) { ::shutdown(s, SHUT_WR); }
Socket::Native openSocket(int family) {
#if defined(SOCK_CLOEXEC)
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#else
    const Socket::Native s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    closeOnExec(s);
#if defined(__APPLE__)
    const int on = 1;
    if (s >= 0) ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return s;
#endif
}
#if defined(MSG_NOSIGNAL)
const int kSendFlags = MSG_NOSIGNAL;  // a peer gone away is an error, not a signal
#else
const int kSendFlags = 0;  // SO_NOSIGPIPE is set on each socket instead
#endif
std::string codeText(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
void startSockets() {}
void closeSocket(Socket::Native s) { ::close(s); }
void prepareAccepted([[maybe_unused]] Socket::Native s) {
#if defined(__APPLE__)
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

}  // namespace orbeka::io::platform
