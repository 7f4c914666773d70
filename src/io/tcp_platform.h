#pragma once

// The system's socket calls as the portable code of tcp.cpp uses them; one implementation per
// system (tcp_posix.cpp, tcp_windows.cpp), chosen by the build. Internal to io.

#include "io/tcp.h"

#include <cstddef>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace orbeka::io::platform {

#if defined(_WIN32)
using PollEntry = WSAPOLLFD;
#else
using PollEntry = pollfd;
#endif

int pollOne(PollEntry& entry, int millis);
int pollMany(PollEntry* entries, std::size_t count, int millis);
// The last socket error of this thread.
int lastCode();
bool inProgress(int code);
bool wouldBlock(int code);
// A connection that went away before it was accepted is no failure of the listener.
bool acceptTransient(int code);
// An address or family this machine does not have.
bool missingAddress(int code);
Socket::Native acceptOne(Socket::Native listener);
// What an accepted socket needs before use.
void prepareAccepted(Socket::Native s);
void preventOthersBinding(Socket::Native s);
void shutdownWrite(Socket::Native s);
void setNonBlocking(Socket::Native s);
// A stream socket that no child we start inherits.
Socket::Native openSocket(int family);
void closeSocket(Socket::Native s);
// Flags of every send: a peer gone away is an error, not a signal.
extern const int kSendFlags;
std::string codeText(int code);
// Makes the socket library ready; called before the first socket or name lookup.
void startSockets();

}  // namespace orbeka::io::platform
