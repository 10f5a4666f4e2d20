/*
 * Checks the two header guards that keep requests to a loopback server local: one judges the Host
 * header, the other whether the request comes from a page of the same origin. Both take plain
 * header values plus a count or presence flag, so an absent header can be told from an empty one.
 * Each returns a Verdict that the tables compare row by row.
 */
#include "http/guards.hpp"

#include <gtest/gtest.h>

namespace quillmere::http {
namespace {

TEST(CheckHost, AcceptsOnlyLoopbackNamesWithOptionalPort) {
  struct Case {
    std::string_view host;
    Verdict expected;
  };
  // The whole name must match, so a loopback name used as a prefix of a longer domain is
  // forbidden. A colon must be followed by digits only, and six digits are too many; an IPv6
  // address needs its brackets.
  const Case cases[] = {
      {"127.0.0.1", Verdict::pass},
      {"127.0.0.1:8080", Verdict::pass},
      {"localhost", Verdict::pass},
      {"LocalHost:65535", Verdict::pass},
      {"[::1]", Verdict::pass},
      {"[::1]:80", Verdict::pass},
      {"", Verdict::forbidden},
      {"example.com", Verdict::forbidden},
      {"127.0.0.2", Verdict::forbidden},
      {"localhost.evil.com", Verdict::forbidden},
      {"127.0.0.1.nip.io", Verdict::forbidden},
      {"user@localhost", Verdict::forbidden},
      {"localhost:", Verdict::forbidden},
      {"localhost:80x", Verdict::forbidden},
      {"localhost:80:80", Verdict::forbidden},
      {"localhost:123456", Verdict::forbidden},
      {"[::1]x", Verdict::forbidden},
      {"::1", Verdict::forbidden},
  };
  // The second argument is the number of Host fields in the request and the third the HTTP
  // version, 11 for 1.1.
  for (const Case& c : cases) EXPECT_EQ(check_host(c.host, 1, 11), c.expected) << c.host;
}

TEST(CheckHost, MissingHostIsRequiredOnlyFromHttp11) {
  EXPECT_EQ(check_host("", 0, 11), Verdict::bad_request);
  EXPECT_EQ(check_host("", 0, 10), Verdict::pass);
  EXPECT_EQ(check_host("evil.com", 1, 10), Verdict::forbidden);
  // Two Host fields are a bad request in either version, even when the value passed would be
  // accepted alone.
  EXPECT_EQ(check_host("127.0.0.1", 2, 11), Verdict::bad_request);
  EXPECT_EQ(check_host("127.0.0.1", 2, 10), Verdict::bad_request);
}

TEST(CheckOrigin, DecidesBySecFetchSiteThenOrigin) {
  struct Case {
    const char* sec_fetch_site;  // nullptr: absent
    const char* origin;          // nullptr: absent
    std::string_view host;
    Verdict expected;
  };
  // Sec-Fetch-Site decides first, so cross-site is forbidden even with a matching Origin. Without
  // it, Origin must be http or https followed by exactly the Host value, ignoring case: a
  // different port, a missing port or a trailing path fails. With neither header the request
  // passes.
  const Case cases[] = {
      {nullptr, nullptr, "127.0.0.1:8080", Verdict::pass},
      {"same-origin", nullptr, "127.0.0.1:8080", Verdict::pass},
      {"none", nullptr, "127.0.0.1:8080", Verdict::pass},
      {"cross-site", "http://127.0.0.1:8080", "127.0.0.1:8080", Verdict::forbidden},
      {"same-site", "http://127.0.0.1:8080", "127.0.0.1:8080", Verdict::forbidden},
      {"", nullptr, "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://127.0.0.1:8080", "127.0.0.1:8080", Verdict::pass},
      {nullptr, "https://localhost:8080", "localhost:8080", Verdict::pass},
      {nullptr, "HTTP://LOCALHOST:8080", "localhost:8080", Verdict::pass},
      {nullptr, "http://127.0.0.1:9090", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://127.0.0.1", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://localhost:8080", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://evil.com", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "null", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "ftp://127.0.0.1:8080", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://u@127.0.0.1:8080", "127.0.0.1:8080", Verdict::forbidden},
      {nullptr, "http://127.0.0.1:8080/x", "127.0.0.1:8080", Verdict::forbidden},
      // an HTTP/1.0 request may come without Host; an empty origin host must not match it
      {nullptr, "http://", "", Verdict::forbidden},
  };
  for (const Case& c : cases) {
    // A null pointer becomes an empty view, so only the presence flags passed below separate an
    // absent header from an empty one.
    const std::string_view site = c.sec_fetch_site ? c.sec_fetch_site : "";
    const std::string_view origin = c.origin ? c.origin : "";
    EXPECT_EQ(check_origin(site, c.sec_fetch_site != nullptr, origin, c.origin != nullptr, c.host),
              c.expected)
        << (c.sec_fetch_site ? c.sec_fetch_site : "-") << " / " << (c.origin ? c.origin : "-");
  }
}

}  // namespace
}  // namespace quillmere::http
