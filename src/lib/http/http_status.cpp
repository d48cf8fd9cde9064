/*
 * Turns HTTP outcomes into error text. A status code becomes its three-digit code plus a reason
 * phrase from a sorted table. A failed request's result becomes its message, and a URL loses any
 * password in its authority. status_text feeds failure_text, and without_password stands apart.
 */
#include "http/http_status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace quillfern {
namespace {

struct Reason {
  int code;
  std::string_view phrase;
};

// Kept sorted by code, as the binary search in status_text requires; an entry out of order could
// be reported as unknown.
constexpr std::array<Reason, 61> reasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

std::string status_text(int status) {
  // lower_bound finds the first entry not below status, and only an exact match gives a phrase, so
  // 299 lands on 300 and reads as unknown.
  const auto it =
      std::lower_bound(reasons.begin(), reasons.end(), status, [](const Reason& r, int code) { return r.code < code; });
  const std::string_view phrase =
      it != reasons.end() && it->code == status ? it->phrase : std::string_view("<unknown status code>");
  char code[16];
  // Pads to at least three digits and adds the space before the phrase: 404 gives "404 Not Found"
  // and 7 gives "007 " before its phrase.
  std::snprintf(code, sizeof code, "%03d ", status);
  return code + std::string(phrase);
}

std::string failure_text(HttpResult&& failure, std::string_view status_suffix) {
  if (const auto* status = std::get_if<HttpStatusFailure>(&failure)) {
    return "HTTP " + status_text(status->status) + std::string(status_suffix);
  }
  // Anything that is not a status failure is taken as a client failure; a result holding Bytes
  // makes std::get throw bad_variant_access.
  return std::move(std::get<HttpClientFailure>(failure).text);
}

std::string without_password(std::string_view url) {
  std::string text(url);
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return text;
  const std::size_t start = scheme_end + 3;
  // The authority runs to the first /, ? or # after the scheme, or to the end of the text, as
  // substr clamps an over-long count.
  const std::string_view authority = std::string_view(text).substr(start, text.find_first_of("/?#", start) - start);
  const std::size_t at = authority.rfind('@');
  const std::size_t colon = authority.find(':');
  if (at != std::string_view::npos && colon < at) text.erase(start + colon, at - colon);
  return text;
}

}  // namespace quillfern
