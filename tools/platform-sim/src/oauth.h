#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "world.h"

namespace sim {

inline const std::string kDemoClientId = "orbeka-desktop-demo";
inline const std::string kLoopbackRedirectUri = "http://localhost:8462/callback";

enum class TokenKind { Access, Embed };

struct TokenInfo {
    TokenKind kind = TokenKind::Access;
    std::string userId;
    std::string companyId;
    int64_t expiresAt = 0;
};

// Authorization page, PKCE code exchange, profile and embed tokens.
class OAuthService {
  public:
    static constexpr int64_t kCodeLifetimeMs = 120 * 1000;
    static constexpr int64_t kAccessLifetimeSec = 30 * 24 * 3600;
    static constexpr int64_t kEmbedLifetimeSec = 12 * 3600;

    OAuthService(WorldGuard& world, const Clock& clock, bool autoApprove,
                 const std::vector<std::string>& extraClientIds);
    OAuthService(const OAuthService&) = delete;
    OAuthService& operator=(const OAuthService&) = delete;

    void registerRoutes(httplib::Server& server);

    // The token's owner when it is live and of the given kind.
    std::optional<TokenInfo> check(const std::string& token, TokenKind kind) const;
    // Revokes tokens of a kind (all kinds when empty), of one user when userId is set.
    int revoke(std::optional<TokenKind> kind, const std::string& userId);
    // Forgets pending authorizations and unused codes.
    void forgetCodes();
    // A token for a user without the browser dance (control API, for tests).
    std::string grant(TokenKind kind, const std::string& userId, const std::string& companyId);
    std::vector<std::string> clientIds() const;

  private:
    struct Pending {
        std::string clientId, redirectUri, state, challenge, scope;
        int64_t expiresAt = 0;
    };
    struct Code {
        std::string clientId, redirectUri, challenge, scope, userId, companyId;
        int64_t expiresAt = 0;
    };

    void authorize(const httplib::Request& req, httplib::Response& res);
    void decide(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void me(const httplib::Request& req, httplib::Response& res);
    void embedToken(const httplib::Request& req, httplib::Response& res);

    std::string issueCode(const Pending& p, const std::string& userId);
    std::string issueToken(TokenKind kind, const std::string& userId, const std::string& companyId,
                           int64_t lifetimeSec);

    WorldGuard& world_;
    const Clock& clock_;
    bool autoApprove_;
    std::set<std::string> clients_;
    mutable std::mutex mutex_;
    std::map<std::string, Pending> pending_;
    std::map<std::string, Code> codes_;
    std::map<std::string, TokenInfo> tokens_;
};

}  // namespace sim

namespace sim {

// The company a request acts for: its X-Company header when present, else the token's company.
// Nothing when the header names a company that the token does not give access to.
std::optional<std::string> requestCompany(const httplib::Request& req, const TokenInfo& token);

}  // namespace sim
