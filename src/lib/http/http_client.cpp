#include "http/http_client.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "http/byte_range.h"
#include "http/http_status.h"

namespace quillfern {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long max_redirects = 10;
constexpr long idle_connections_per_host = 20;
constexpr long idle_connection_age_s = 90;
constexpr long keepalive_s = 15;
constexpr long receive_buffer = 256 * 1024;
constexpr std::uint64_t no_end = std::numeric_limits<std::uint64_t>::max();
// Longest sleep of the client thread when nothing happens, so that stalls are seen in time.
constexpr std::chrono::milliseconds longest_poll{1000};
// Most of a redirect's body that is read past to keep its connection.
constexpr std::uint64_t redirect_body_read_past = 16 * 1024;
// Longest part of a Content-Range value that a refusal quotes.
constexpr std::size_t quoted_header = 80;

// The URL as the client writes it out; nullopt when it does not parse at all.
struct ParsedUrl {
  std::string scheme;
  std::string origin;  // scheme://host:port, to count hosts
  std::string text;
};

// A redirect's Location is read as libcurl's own following reads it: relative to the hop's URL,
// with spaces allowed and encoded. Credentials that it names are dropped, so that a server cannot
// make the client log in where it chooses; those of the hop's own URL stay on its origin.
struct Location {
  const char* base;
};

std::optional<ParsedUrl> parse_url(const char* url, std::optional<Location> location = std::nullopt) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  auto part = [u](CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u, which, &text, flags) == CURLUE_OK && text != nullptr) value = text;
    curl_free(text);
    return value;
  };
  auto origin = [&] {
    return part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST) + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  };
  auto credentials = [&] { return part(CURLUPART_USER) + ":" + part(CURLUPART_PASSWORD); };
  std::optional<ParsedUrl> parsed;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (location ? CURLU_URLENCODE | CURLU_ALLOW_SPACE : 0);
  const bool from_base = !location || curl_url_set(u, CURLUPART_URL, location->base, flags) == CURLUE_OK;
  const std::string base_origin = location ? origin() : "";
  const std::string base_credentials = location ? credentials() : "";
  if (from_base && curl_url_set(u, CURLUPART_URL, url, flags) == CURLUE_OK) {
    std::string at = origin();
    if (location && (at != base_origin || credentials() != base_credentials)) {
      curl_url_set(u, CURLUPART_USER, nullptr, 0);
      curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    }
    parsed = ParsedUrl{part(CURLUPART_SCHEME), std::move(at), part(CURLUPART_URL)};
  }
  curl_url_cleanup(u);
  return parsed;
}

// A header line's value without the line end and the blanks around it; empty when it is blank.
std::string_view header_value(std::string_view line, std::size_t name_length) {
  std::string_view value = line.substr(name_length);
  const std::size_t end = value.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return {};
  value = value.substr(0, end + 1);
  return value.substr(value.find_first_not_of(" \t"));
}

bool is_plain_http(const std::string& scheme) { return strcasecmp(scheme.c_str(), "http") == 0; }

bool is_web_scheme(const std::string& scheme) {
  return is_plain_http(scheme) || strcasecmp(scheme.c_str(), "https") == 0;
}

std::string with_url(const char* kind, const std::string& url) { return std::string(kind) + " for url (" + url + ")"; }

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_redirect_status(long status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl reads http_proxy only in lower case; the upper-case form counts too.
std::optional<std::string> upper_case_http_proxy() {
  const char* lower = std::getenv("http_proxy");
  const char* upper = std::getenv("HTTP_PROXY");
  if ((lower != nullptr && *lower != '\0') || upper == nullptr || *upper == '\0') return std::nullopt;
  return std::string(upper);
}

struct Transfer {
  std::string url;
  bool plain_http = false;  // the scheme of `url`
  // The URL of the latest hop as failure texts show it: as the client writes it out, without
  // its password.
  std::string shown_url;
  std::optional<ByteRange> range;
  long redirects = 0;  // followed so far
  std::uint64_t largest_body = 0;
  std::promise<HttpResult> done;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string hop_url;              // of the hop under way
  Clock::time_point last_activity;  // connection made or bytes received
  std::string content_range;        // of the latest head
  std::string location;             // the latest head's first Location that is not empty
  // The latest head is a whole redirect to follow; its body is not waited for.
  bool redirect_head = false;
  std::uint64_t redirect_body = 0;  // bytes of the redirect's body read past
  bool final_head = false;          // the head whose status counts has arrived
  long status = 0;
  std::optional<std::string> refusal;  // why the answer was refused; the URL is added at the end

  // Room for the body is reserved whole when the length or the range tells how much comes, else
  // it grows as the body arrives; pages are committed as they fill, so a head that claims more
  // than comes costs nothing.
  Bytes body{PageCommit::on_first_write};
  std::uint64_t most_room = 0;  // what the body may take
  bool size_told = false;       // most_room is what comes, as far as the head or the range tell
  curl_off_t content_length = -1;
  // The body bytes kept are those at offsets keep_first to keep_last: all of them, unless a
  // ranged request was answered with the whole resource.
  std::uint64_t keep_first = 0;
  std::uint64_t keep_last = no_end;
  std::uint64_t received = 0;
  bool range_complete = false;  // the range is cut out; the rest of the resource is not read
  bool out_of_memory = false;
};

HttpClientFailure not_sent(const Transfer& t) { return {with_url("error sending request", t.shown_url)}; }

std::string too_large(const Transfer& t) {
  return "response body larger than " + std::to_string(t.largest_body) + " bytes";
}

// Sets up the keeping of a 2xx answer's body, or refuses the answer before its body is read.
bool prepare_body(Transfer& t) {
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.content_length);
  if (t.range && t.status == 206) {
    // A partial answer without Content-Range cannot be checked and is taken as it came.
    const auto answered = parse_content_range(t.content_range);
    if (!t.content_range.empty() && (!answered || !serves(*answered, *t.range))) {
      t.refusal = "response range \"" + t.content_range.substr(0, quoted_header) + "\" does not match requested " +
                  range_header_value(*t.range);
      return false;
    }
  } else if (t.range) {
    t.keep_first = t.range->first;
    t.keep_last = t.range->last;
  }
  std::uint64_t kept = t.keep_last - t.keep_first == no_end ? no_end : t.keep_last - t.keep_first + 1;
  if (t.content_length >= 0) {
    const auto length = static_cast<std::uint64_t>(t.content_length);
    kept = length <= t.keep_first ? 0 : std::min(t.keep_last, length - 1) - t.keep_first + 1;
    if (kept > t.largest_body) {
      t.refusal = too_large(t);
      return false;
    }
  }
  t.most_room = std::min(kept, t.largest_body);
  t.size_told = kept != no_end;
  return true;
}

size_t read_header(Transfer& t, char* data, size_t n) {
  t.last_activity = Clock::now();
  const std::string_view line(data, n);
  const auto is_header = [&](std::string_view name) {
    return n >= name.size() && strncasecmp(data, name.data(), name.size()) == 0;
  };
  constexpr std::string_view location = "location:";
  constexpr std::string_view content_range = "content-range:";
  if (line.starts_with("HTTP/")) {
    t.location.clear();
    t.redirect_head = false;
    t.content_range.clear();
  } else if (is_header(location)) {
    if (t.location.empty()) t.location = header_value(line, location.size());
  } else if (is_header(content_range)) {
    t.content_range = header_value(line, content_range.size());
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return n;
    if (is_redirect_status(status) && !t.location.empty()) {
      // Followed once this pass of the client thread is over (follow_whole_redirects).
      t.redirect_head = true;
      return n;
    }
    t.final_head = true;
    t.status = status;
    // A failing status ends the transfer here, before any of its body is read.
    if (!is_success(status)) return 0;
    if (!prepare_body(t)) return 0;
  }
  return n;
}

// An exception must not unwind through libcurl: a head that cannot be held ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return read_header(t, data, size * count);
  } catch (const std::bad_alloc&) {
    t.out_of_memory = true;
    return 0;
  }
}

// Room for `needed` bytes: all that is told to come, else twice the room so far, from a first
// room that few bodies outgrow, never more than the body may take. A room that is outgrown is
// remapped, which flushes the address translations of every thread, so rooms start out large:
// they cost address space only until they are filled, and what is left over goes back at the end.
// A body that outruns what it was told to be grows as one of unknown length.
constexpr std::uint64_t first_unknown_room = 16 << 20;

std::size_t next_room(const Transfer& t, std::uint64_t needed) {
  const std::uint64_t doubled = std::max(first_unknown_room, 2 * std::uint64_t{t.body.capacity()});
  const std::uint64_t ahead = t.size_told && needed <= t.most_room ? t.most_room : std::min(doubled, t.largest_body);
  return static_cast<std::size_t>(std::max(needed, ahead));
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = Clock::now();
  // The body of a redirect that is followed is not the answer. A few bytes that are there already
  // are read past, so that the connection can serve again; more would hold the redirect up.
  if (!t.final_head) {
    t.redirect_body += n;
    return t.redirect_body <= redirect_body_read_past ? n : 0;
  }
  const std::uint64_t start = t.received;
  t.received += n;
  if (t.received <= t.keep_first) return n;
  // The part of this piece that lies between keep_first and keep_last.
  const std::uint64_t from = std::max(start, t.keep_first) - start;
  const std::uint64_t to = std::min(t.received - 1, t.keep_last) - start + 1;
  if (t.body.size() + (to - from) > t.largest_body) {
    t.refusal = too_large(t);
    return 0;
  }
  try {
    if (t.body.size() + (to - from) > t.body.capacity()) t.body.reserve(next_room(t, t.body.size() + (to - from)));
    t.body.insert(t.body.end(), data + from, data + to);
  } catch (const std::bad_alloc&) {
    t.out_of_memory = true;
    return 0;
  }
  const bool more_to_come = t.content_length < 0 || t.received < static_cast<std::uint64_t>(t.content_length);
  if (t.received - 1 >= t.keep_last && more_to_come) {
    t.range_complete = true;
    return 0;
  }
  return n;
}

int on_connected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

class CurlClient final : public HttpClient {
 public:
  CurlClient(CURLM* multi, std::optional<std::string> http_proxy, const HttpLimits& limits)
      : multi_(multi), http_proxy_(std::move(http_proxy)), limits_(limits), worker_([this] { run(); }) {}

  ~CurlClient() override {
    stopping_ = true;
    curl_multi_wakeup(multi_);
    worker_.join();
    curl_multi_cleanup(multi_);
  }

  HttpResult get(const std::string& url, const std::optional<ByteRange>& range) override {
    const auto parsed = parse_url(url.c_str());
    if (!parsed) return HttpClientFailure{"builder error"};
    std::string shown = without_password(parsed->text);
    if (!is_web_scheme(parsed->scheme)) return HttpClientFailure{with_url("builder error", shown)};

    Transfer transfer;
    transfer.url = url;
    transfer.plain_http = is_plain_http(parsed->scheme);
    transfer.shown_url = std::move(shown);
    transfer.range = range;
    transfer.largest_body = limits_.largest_body;
    auto result = transfer.done.get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return not_sent(transfer);
      incoming_.push_back(&transfer);
      origins_.insert(parsed->origin);
    }
    curl_multi_wakeup(multi_);
    return result.get();
  }

 private:
  void run() {
    std::vector<Transfer*> running;
    while (!stopping_) {
      std::vector<Transfer*> fresh;
      size_t hosts = 0;
      {
        std::lock_guard lock(mutex_);
        fresh.swap(incoming_);
        hosts = origins_.size();
      }
      // libcurl bounds idle connections for the whole pool: give it room for 20 per host.
      if (hosts != pool_hosts_) {
        pool_hosts_ = hosts;
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(hosts) * idle_connections_per_host);
      }
      for (Transfer* t : fresh) {
        if (begin(*t)) {
          running.push_back(t);
        } else {
          finish(*t, not_sent(*t));
        }
      }
      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (settled(*t, hop_ended(*t, msg->data.result))) std::erase(running, t);
      }
      follow_whole_redirects(running);
      curl_multi_poll(multi_, nullptr, 0, end_stalled(running), nullptr);
    }
    std::lock_guard lock(mutex_);
    for (Transfer* t : incoming_) running.push_back(t);
    incoming_.clear();
    for (Transfer* t : running) finish(*t, not_sent(*t));
  }

  // A redirect whose head came whole in this pass, and whose body did not end with it, is
  // followed now: its connection is dropped rather than waited for.
  void follow_whole_redirects(std::vector<Transfer*>& running) {
    std::erase_if(running, [&](Transfer* t) { return t->redirect_head && settled(*t, follow_redirect(*t)); });
  }

  // Answers the transfer when what its hop came to is its result; false while it goes on.
  bool settled(Transfer& t, std::optional<HttpResult> result) {
    if (!result) return false;
    finish(t, std::move(*result));
    return true;
  }

  // Ends the transfers that waited too long for their next byte; answers how long the thread may
  // sleep before the next one would have.
  int end_stalled(std::vector<Transfer*>& running) {
    const Clock::time_point now = Clock::now();
    Clock::duration sleep = longest_poll;
    std::erase_if(running, [&](Transfer* t) {
      const Clock::duration left = t->last_activity + limits_.longest_wait - now;
      if (left > Clock::duration::zero()) {
        sleep = std::min(sleep, left);
        return false;
      }
      return settled(*t, hop_ended(*t, CURLE_OPERATION_TIMEDOUT));
    });
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(sleep).count());
  }

  bool begin(Transfer& t) {
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return false;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.longest_wait.count()));
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, keepalive_s);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, keepalive_s);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, idle_connection_age_s);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receive_buffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // A proxy's answer to CONNECT is not the response whose head counts.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (t.range) {
      const std::string header = "Range: " + range_header_value(*t.range);
      t.headers = curl_slist_append(nullptr, header.c_str());
      if (t.headers == nullptr) return false;
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    }
    return start_hop(t, t.url, t.plain_http);
  }

  // Redirects are followed here rather than by libcurl, so that each hop gets the proxy of its
  // own scheme: a proxy set on the easy handle would serve every hop. All else that libcurl's own
  // following did is then this client's job: a blank Location is none, a Location is read as
  // libcurl reads it, its credentials go nowhere, and a whole head is followed without waiting
  // for its body.
  bool start_hop(Transfer& t, std::string url, bool plain_http) {
    t.last_activity = Clock::now();
    t.hop_url = std::move(url);
    t.redirect_head = false;
    t.redirect_body = 0;
    curl_easy_setopt(t.easy, CURLOPT_URL, t.hop_url.c_str());
    // Without a proxy of ours, libcurl takes the variables of the hop's scheme and NO_PROXY.
    curl_easy_setopt(t.easy, CURLOPT_PROXY, plain_http && http_proxy_ ? http_proxy_->c_str() : nullptr);
    return curl_multi_add_handle(multi_, t.easy) == CURLM_OK;
  }

  // What the end of a hop comes to: nullopt while a redirect goes on to its next hop. Once a
  // redirect's head is whole, how its body ends does not matter.
  std::optional<HttpResult> hop_ended(Transfer& t, CURLcode code) {
    if (t.redirect_head) return follow_redirect(t);
    return outcome(t, code);
  }

  // Starts the next hop and answers nullopt, or answers why the redirect is not followed.
  std::optional<HttpResult> follow_redirect(Transfer& t) {
    if (t.redirects == max_redirects) return HttpClientFailure{with_url("error following redirect", t.shown_url)};
    auto next = parse_url(t.location.c_str(), Location{t.hop_url.c_str()});
    if (!next) return HttpClientFailure{with_url("builder error", t.shown_url)};
    t.shown_url = without_password(next->text);
    if (!is_web_scheme(next->scheme)) return HttpClientFailure{with_url("builder error", t.shown_url)};
    ++t.redirects;
    curl_multi_remove_handle(multi_, t.easy);
    if (!start_hop(t, std::move(next->text), is_plain_http(next->scheme))) return not_sent(t);
    return std::nullopt;
  }

  HttpResult outcome(Transfer& t, CURLcode code) {
    if (t.final_head && !is_success(t.status)) return HttpStatusFailure{static_cast<int>(t.status)};
    // A success needs no URL text: the failures below do. libcurl reports an exchange whose head
    // broke off before its empty line as done: only a whole head is an answer.
    if (t.final_head && !t.refusal && (code == CURLE_OK || t.range_complete)) {
      // Room grown ahead of an unknown length, or claimed by a head, that was not filled.
      t.body.shrink_to_fit();
      return std::move(t.body);
    }
    if (t.refusal) return HttpClientFailure{with_url(t.refusal->c_str(), t.shown_url)};
    if (code == CURLE_URL_MALFORMAT) return HttpClientFailure{with_url("builder error", t.shown_url)};
    // An answer that is not HTTP (libcurl: unsupported protocol) falls through: its head could
    // not be received.
    if (t.final_head || t.out_of_memory) return HttpClientFailure{"error decoding response body"};
    return not_sent(t);
  }

  void finish(Transfer& t, HttpResult result) {
    if (t.easy != nullptr) {
      curl_multi_remove_handle(multi_, t.easy);
      curl_easy_cleanup(t.easy);
    }
    curl_slist_free_all(t.headers);
    t.done.set_value(std::move(result));
  }

  CURLM* const multi_;
  const std::optional<std::string> http_proxy_;
  const HttpLimits limits_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Transfer*> incoming_;
  std::set<std::string> origins_;
  size_t pool_hosts_ = 0;
  std::thread worker_;
};

}  // namespace

Outcome<std::shared_ptr<HttpClient>> HttpClient::build(const HttpLimits& limits) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Failure{curl_easy_strerror(global)};
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  if (version->version_num < 0x075500) return Failure{"libcurl 7.85 or later is needed"};
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Failure{"cannot create the connection pool"};
  try {
    return std::shared_ptr<HttpClient>(std::make_shared<CurlClient>(multi, upper_case_http_proxy(), limits));
  } catch (const std::exception& e) {
    curl_multi_cleanup(multi);
    return Failure{e.what()};
  }
}

}  // namespace quillfern
