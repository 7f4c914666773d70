// Windows sockets (Winsock 2) under the portable TCP code of tcp.cpp.
#include "io/tcp_platform.h"

namespace orbeka::io::platform {

int pollOne(PollEntry& entry, int millis) { return WSAPoll(&entry, 1, millis); }
int lastCode() { return WSAGetLastError(); }
// Winsock reports a connect under way on a non-blocking socket as WSAEWOULDBLOCK, where POSIX has
// EINPROGRESS.
bool inProgress(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool wouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINTR; }
// A connection that went away before it was accepted is no failure of the listener.
bool acceptTransient(int code) {
    return wouldBlock(code) || code == WSAECONNRESET || code == WSAECONNABORTED;
}
bool missingAddress(int code) {
    return code == WSAEADDRNOTAVAIL || code == WSAEAFNOSUPPORT || code == WSAEPFNOSUPPORT;
}
int pollMany(PollEntry* entries, std::size_t count, int millis) {
    return WSAPoll(entries, static_cast<ULONG>(count), millis);
}
Socket::Native acceptOne(Socket::Native listener) { return ::accept(listener, nullptr, nullptr); }
// SO_REUSEADDR on Windows would let another socket take a port in use, so exclusive use is
// requested instead.
void preventOthersBinding(Socket::Native s) {
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
}
void shutdownWrite(Socket::Native s) { ::shutdown(s, SD_SEND); }
void setNonBlocking(Socket::Native s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
Socket::Native openSocket(int family) {
    return WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
// Windows raises no signal when the peer is gone; send just returns an error.
const int kSendFlags = 0;
std::string codeText(int code) {
    char* raw = nullptr;
    // The system allocates the buffer and stores its address in `raw`, hence the cast of a pointer
    // to a pointer; LocalFree releases it after the copy. Inserts are ignored because no arguments
    // are passed for placeholders such as %1. The message usually ends in a line break, trimmed
    // below so that the number follows on the same line.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&raw), 0, nullptr);
    std::string text = length > 0 ? std::string(raw, length) : "socket error";
    if (raw) LocalFree(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}
struct WinsockStarted {
    WinsockStarted() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
// A local static is initialised once, even when several threads arrive together; later calls find
// Winsock already started.
void startSockets() { static WinsockStarted started; }
void closeSocket(Socket::Native s) { closesocket(s); }
// Accepted sockets need nothing more here.
void prepareAccepted(Socket::Native) {}

}  // namespace orbeka::io::platform
