#pragma once

#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

using json = nlohmann::json;

// The member `key` of an object, or null: reading stored or received JSON never asserts on a
// missing key or a value of another type.
const json& field(const json& object, const std::string& key);

// Serialises without ever throwing on text that is not valid UTF-8.
std::string dumpJson(const json& value);

void sendJson(httplib::Response& res, int status, const json& body);
// Platform-style refusal: {"error": code, "error_description": description}.
void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& description);
void sendHtml(httplib::Response& res, int status, const std::string& html);

// The request body as JSON, or nothing when it is not JSON.
std::optional<json> parseJsonBody(const httplib::Request& req);

// application/x-www-form-urlencoded; the last occurrence of a name wins.
std::map<std::string, std::string> parseForm(std::string_view body);
std::string urlDecode(std::string_view text, bool plusIsSpace = true);
std::string urlEncode(std::string_view text);

// The token of "Authorization: Bearer <token>", or empty.
std::string bearerToken(const httplib::Request& req);

std::string htmlEscape(std::string_view text);

// Integer parsing that refuses anything but an optional sign and digits.
std::optional<long long> parseInteger(std::string_view text);

}  // namespace sim
