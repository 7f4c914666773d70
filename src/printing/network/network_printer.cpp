/*
 * Delivers bytes to a printer over one TCP connection: the host is resolved, its addresses are
 * tried in order, and the data goes to the first that accepts. Connecting and sending have
 * separate time limits, and resolving the name counts against neither.
 */
#include "printing/network/network_printer.h"

#include "io/tcp.h"

#include <optional>

namespace orbeka::printing {

Done printOverTcp(const std::string& host, std::uint16_t port, std::string_view data,
                  TcpLimits limits) {
    const auto addresses = io::resolveTcp(host, port);
    if (!addresses.ok()) return fail("Adresse imprimante invalide: " + addresses.error());
    return printToAddresses(addresses.value(), port, data, limits);
}

Done printToAddresses(const std::vector<std::string>& addresses, std::uint16_t port,
                      std::string_view data, TcpLimits limits) {
    if (addresses.empty()) return fail("Adresse imprimante introuvable.");
    // One deadline shared by the addresses: with 5000 ms, a first address that fails after 3000 ms
    // leaves 2000 ms for the next.
    const auto until = std::chrono::steady_clock::now() + limits.connect;
    std::optional<io::Socket> socket;
    std::string lastError;
    for (const std::string& address : addresses) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // An earlier address's own error says more than a timeout, so it is kept when there is
            // one.
            if (lastError.empty()) lastError = "connection to " + address + " timed out";
            break;
        }
        auto attempt = io::connectTcp(address, port, left);
        if (attempt.ok()) {
            socket = std::move(attempt).value();
            break;
        }
        lastError = attempt.error();
    }
    // The list was not empty, so reaching this without a socket means `lastError` was set by a
    // failed attempt or by the deadline.
    if (!socket) return fail("Connexion imprimante impossible: " + lastError);

    if (const Done sent = io::sendAll(*socket, data, limits.send); !sent.ok())
        return fail("Envoi de l'impression impossible: " + sent.error());
    return done();
}

}  // namespace orbeka::printing
