// The request rules, decided without a connection: each request is parsed
// from its text as it would come over the wire, then planned. What a plan
// leads to on a connection is tested per route on the session in process
// (session_test.cpp, upload_session_test.cpp), and once per route over the
// real binary in tests/integration/.
#include "http/request_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/pages.hpp"

namespace quillmere::http {
namespace {

/// An ampersand shows that the folder goes into the page unescaped.
constexpr const char* target_folder = "R&D drop";
constexpr const char* form_type = "multipart/form-data; boundary=qm-7MA4YWxkTrZu0gW";

/// A request header as the session hands it over: parsed from `text`.
struct Head {
  Request request;
  bool has_body = false;
};

Head parse(std::string_view text) {
  RequestParser parser;
  boost::system::error_code ec;
  parser.put(asio::buffer(text.data(), text.size()), ec);
  EXPECT_TRUE(parser.is_header_done()) << ec.message() << " in\n" << text;
  const bool has_body = announces_body(parser);
  return {parser.release(), has_body};
}

/// "METHOD target HTTP/1.1", Host 127.0.0.1, then `extra` (whole lines).
std::string request_text(std::string_view method, std::string_view target,
                         std::string_view extra = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra) + "\r\n";
}

class PlanTest : public ::testing::Test {
 protected:
  Plan plan(std::string_view text, bool keep_alive = true) {
    head_ = parse(text);
    return plan_request(head_.request, head_.has_body, site_, keep_alive);
  }

  /// The plan's reply; fails the test when the plan is anything else. A
  /// fixed page is sent with the header of html_reply (sending_test.cpp).
  const TextResponse& reply(const Plan& plan) {
    static const TextResponse none;
    if (const auto* fixed = std::get_if<SendFixedPage>(&plan.action)) {
      fixed_reply_ = html_reply(std::string(fixed->page), head_.request, plan.keep_alive);
      return *fixed_reply_;
    }
    const TextResponse* res = std::get_if<TextResponse>(&plan.action);
    EXPECT_NE(res, nullptr) << "no reply planned";
    return res ? *res : none;
  }

  /// The status of the planned reply; none when work is planned instead.
  std::optional<unsigned> status(const Plan& plan) {
    if (!std::holds_alternative<TextResponse>(plan.action) &&
        !std::holds_alternative<SendFixedPage>(plan.action)) {
      return std::nullopt;
    }
    return reply(plan).result_int();
  }

  web::Site site_ = web::make_site(target_folder);
  Head head_;
  std::optional<TextResponse> fixed_reply_;
};

TEST(RouteTable, DispatchesByMethodAndPath) {
  struct Case {
    std::string_view method, path;
    std::optional<Handler> handler;  // none: no route takes the request
    std::string_view allow;
  };
  const Case cases[] = {
      {"GET", "/", Handler::serve_index, ""},
      {"HEAD", "/", Handler::serve_index, ""},
      {"GET", "/uploads/a.txt", Handler::serve_stored_file, ""},
      {"HEAD", "/uploads/a.txt", Handler::serve_stored_file, ""},
      {"POST", "/upload", Handler::upload, ""},
      {"GET", "/report", Handler::report, ""},
      {"HEAD", "/report", Handler::report, ""},
      {"GET", "/upload", std::nullopt, "POST"},
      {"POST", "/report", std::nullopt, "GET, HEAD"},
      {"POST", "/", std::nullopt, "GET, HEAD"},
      {"GET", "/uploads", std::nullopt, ""},
      {"GET", "/nope", std::nullopt, ""},
      {"GET", "/uploadsx", std::nullopt, ""},
      {"POST", "/uploadsx", std::nullopt, ""},
      {"GET", "/report/", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    RouteMatch<Handler> match = match_route(app, c.method, c.path);
    if (c.handler) {
      ASSERT_NE(match.route, nullptr);
      EXPECT_EQ(match.route->handler, *c.handler);
    } else {
      EXPECT_EQ(match.route, nullptr);
    }
    EXPECT_EQ(match.allow, c.allow);
  }
}

TEST(RouteTable, OnlyTheUploadReadsABodyAndIsGuardedByOrigin) {
  for (const Route<Handler>& route : app) {
    SCOPED_TRACE(route.path);
    const bool is_upload = route.handler == Handler::upload;
    EXPECT_EQ(route.reads_body, is_upload);
    EXPECT_EQ(route.origin_guarded, is_upload);
  }
}

TEST_F(PlanTest, IndexPageIsTheSixteenLinesWithTheTargetFolder) {
  Plan p = plan(request_text("GET", "/"));
  const TextResponse& res = reply(p);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), test::index_page(target_folder));
  EXPECT_EQ(res[bhttp::field::content_type], "text/html; charset=utf-8");
  EXPECT_TRUE(p.keep_alive);
  EXPECT_TRUE(res.keep_alive());
}

TEST_F(PlanTest, HeadGetsTheHeadersOfGetAndNoBody) {
  Plan p = plan(request_text("HEAD", "/"));
  const TextResponse& res = reply(p);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[bhttp::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(res[bhttp::field::content_length],
            std::to_string(test::index_page(target_folder).size()));
  EXPECT_EQ(res.body(), "");
}

TEST_F(PlanTest, UnknownPathIsNotFound) {
  for (const char* target : {"/nothing", "/index.html", "/uploadsx/a.txt", "/reports"}) {
    SCOPED_TRACE(target);
    Plan p = plan(request_text("GET", target));
    const TextResponse& res = reply(p);
    EXPECT_EQ(res.result_int(), 404u);
    EXPECT_EQ(res.body(), "Not found.\n");
    EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
  }
}

TEST_F(PlanTest, KnownPathWithOtherMethodIs405WithAllow) {
  struct Case {
    const char* method;
    const char* target;
    const char* allow;
  };
  for (const Case& c : {Case{"POST", "/", "GET, HEAD"}, Case{"DELETE", "/", "GET, HEAD"},
                        Case{"GET", "/upload", "POST"}, Case{"POST", "/report", "GET, HEAD"},
                        Case{"PUT", "/uploads/a.txt", "GET, HEAD"}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    Plan p = plan(request_text(c.method, c.target, "Content-Length: 0\r\n"));
    const TextResponse& res = reply(p);
    EXPECT_EQ(res.result_int(), 405u);
    EXPECT_EQ(res[bhttp::field::allow], c.allow);
  }
}

TEST_F(PlanTest, OnlyLoopbackHostsPass) {
  struct Case {
    const char* name;
    std::string version;
    std::string host_lines;
    unsigned status;  ///< 200: the index page
  };
  const Case cases[] = {
      {"other name", "HTTP/1.1", "Host: evil.com\r\n", 403},
      {"loopback as prefix", "HTTP/1.1", "Host: 127.0.0.1.evil.com\r\n", 403},
      {"localhost as prefix", "HTTP/1.1", "Host: localhost.evil.com:80\r\n", 403},
      {"other name on HTTP/1.0", "HTTP/1.0", "Host: evil.com\r\n", 403},
      {"localhost with port", "HTTP/1.1", "Host: localhost:1234\r\n", 200},
      {"localhost in capitals", "HTTP/1.1", "Host: LOCALHOST\r\n", 200},
      {"IPv6 loopback", "HTTP/1.1", "Host: [::1]\r\n", 200},
      {"IPv6 loopback with port", "HTTP/1.1", "Host: [::1]:8000\r\n", 200},
      {"second Host field", "HTTP/1.1", "Host: 127.0.0.1\r\nHost: evil.com\r\n", 400},
      {"missing on HTTP/1.1", "HTTP/1.1", "", 400},
      {"missing on HTTP/1.0", "HTTP/1.0", "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p = plan("GET / " + c.version + "\r\n" + c.host_lines + "\r\n");
    const TextResponse& res = reply(p);
    EXPECT_EQ(res.result_int(), c.status);
    if (c.status == 200) {
      EXPECT_EQ(res.body(), test::index_page(target_folder));
    } else {
      EXPECT_FALSE(p.keep_alive);
      EXPECT_FALSE(res.keep_alive());
      EXPECT_EQ(res.body().find("evil"), std::string::npos) << "request text echoed";
    }
  }
}

// A target in absolute form is taken as its path and query, as a server must
// (RFC 9112, 3.2.2), and the target's own authority takes the place of the
// Host field's value in the Host and origin checks.
TEST_F(PlanTest, AbsoluteFormTargetsAreServedByTheirPathWithTheirAuthorityChecked) {
  struct Case {
    const char* name;
    std::string request;
    unsigned status;                      ///< 0: work for the route below; 200: the index page
    std::string stored_file_target = {};  ///< for that work: the stored file's target
  };
  const std::string upload_form = std::string("Content-Type: ") + form_type + "\r\n";
  const Case cases[] = {
      {"index page", "GET http://127.0.0.1:8000/ HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n", 200},
      {"empty path", "GET http://localhost:8000 HTTP/1.1\r\nHost: localhost:8000\r\n\r\n", 200},
      {"scheme and host in capitals", "GET HTTP://LOCALHOST/ HTTP/1.1\r\nHost: localhost\r\n\r\n",
       200},
      {"IPv6 loopback", "GET http://[::1]:8000/ HTTP/1.1\r\nHost: [::1]:8000\r\n\r\n", 200},
      {"HTTP/1.0 without Host", "GET http://127.0.0.1/ HTTP/1.0\r\n\r\n", 200},
      {"stored file with a query",
       "GET http://127.0.0.1/uploads/a%20b.txt?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0,
       "/uploads/a%20b.txt?x=1"},
      {"unknown path", "GET http://127.0.0.1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
      {"other method", "GET http://127.0.0.1/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
      // The target's authority is the one checked; the Host field only has to be there.
      {"foreign authority", "GET http://evil.com/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
      // Boost.URL 1.81 reads this authority as "127.0.0.1" followed by a path
      // that does not start with "/": a bad request, if not a foreign host.
      {"loopback as a prefix of the authority",
       "GET http://127.0.0.1.evil.com/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 4},
      {"foreign Host field", "GET http://127.0.0.1/ HTTP/1.1\r\nHost: evil.com\r\n\r\n", 200},
      {"missing Host on HTTP/1.1", "GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", 400},
      {"foreign authority on HTTP/1.0 without Host", "GET http://evil.com/ HTTP/1.0\r\n\r\n", 403},
      {"second Host field",
       "GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"another scheme", "GET ftp://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"user information", "GET http://ann@127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"no authority", "GET http:/uploads/a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      // The origin is compared with the target's authority too.
      {"same-origin upload",
       "POST http://127.0.0.1:8000/upload HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n" + upload_form +
           "Origin: http://127.0.0.1:8000\r\n\r\n",
       0},
      {"upload from another port",
       "POST http://127.0.0.1:8000/upload HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n" + upload_form +
           "Origin: http://127.0.0.1:8001\r\n\r\n",
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p = plan(c.request);
    if (c.status == 0) {
      if (c.stored_file_target.empty()) {
        EXPECT_TRUE(std::holds_alternative<ReadUpload>(p.action));
      } else {
        const auto* serve = std::get_if<ServeStoredFile>(&p.action);
        ASSERT_NE(serve, nullptr);
        EXPECT_EQ(serve->target, c.stored_file_target);
      }
      continue;
    }
    if (c.status == 4) {
      EXPECT_TRUE(status(p) == 400u || status(p) == 403u) << status(p).value_or(0);
      continue;
    }
    EXPECT_EQ(status(p), c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply(p).body(), test::index_page(target_folder));
    }
  }
}

// Host first, then the route, then the origin, then the form's media type:
// each refusal says no more than the first check that fails.
TEST_F(PlanTest, ChecksComeInTheirOrder) {
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
  };
  const std::string cross_site = "Origin: http://evil.example\r\n";
  const Case cases[] = {
      {"Host before the route", "GET /nothing HTTP/1.1\r\nHost: evil.com\r\n\r\n", 403},
      {"missing Host before the origin",
       std::string("POST /upload HTTP/1.1\r\nContent-Type: ") + form_type + "\r\n" + cross_site +
           "\r\n",
       400},
      {"foreign Host before the media type",
       "POST /upload HTTP/1.1\r\nHost: evil.com\r\nContent-Type: text/plain\r\n\r\n", 403},
      {"route before the origin", request_text("POST", "/report", cross_site), 405},
      {"method before the origin", request_text("GET", "/upload", cross_site), 405},
      {"origin before the media type",
       request_text("POST", "/upload", cross_site + "Content-Type: text/plain\r\n"), 403},
      {"origin only where the folder changes", request_text("GET", "/", cross_site), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply(plan(c.request)).result_int(), c.status);
  }
}

// The upload's header checks: what passes is read as the form, nothing else
// gets as far as an upload, and only what passes hears "100 Continue".
TEST_F(PlanTest, UploadIsReadOnlyWhenOriginAndMediaTypePass) {
  struct Case {
    const char* name;
    std::string host;
    std::string headers;
    std::string content_type;
    std::optional<unsigned> status;  ///< none: the body is read as the form
  };
  const Case cases[] = {
      {"not multipart", "127.0.0.1", "", "text/plain", 400},
      {"no boundary", "127.0.0.1", "", "multipart/form-data", 400},
      {"Sec-Fetch-Site cross-site", "127.0.0.1", "Sec-Fetch-Site: cross-site\r\n", form_type, 403},
      {"Sec-Fetch-Site same-site", "127.0.0.1", "Sec-Fetch-Site: same-site\r\n", form_type, 403},
      {"other origin", "127.0.0.1", "Origin: http://evil.example\r\n", form_type, 403},
      {"null origin", "127.0.0.1", "Origin: null\r\n", form_type, 403},
      {"origin with other port", "127.0.0.1:8000", "Origin: http://127.0.0.1:1\r\n", form_type,
       403},
      {"Sec-Fetch-Site same-origin", "127.0.0.1", "Sec-Fetch-Site: same-origin\r\n", form_type,
       std::nullopt},
      {"Sec-Fetch-Site none", "127.0.0.1", "Sec-Fetch-Site: none\r\n", form_type, std::nullopt},
      {"Sec-Fetch-Site decides over Origin", "127.0.0.1",
       "Sec-Fetch-Site: same-origin\r\nOrigin: http://evil.example\r\n", form_type, std::nullopt},
      {"origin of the host", "127.0.0.1:8000", "Origin: http://127.0.0.1:8000\r\n", form_type,
       std::nullopt},
      {"neither header", "127.0.0.1", "", form_type, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const bool expect_continue : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (expect_continue ? ", expecting 100" : ""));
      const std::string text = "POST /upload HTTP/1.1\r\nHost: " + c.host + "\r\n" + c.headers +
                               "Content-Type: " + c.content_type + "\r\nContent-Length: 100\r\n" +
                               (expect_continue ? "Expect: 100-continue\r\n" : "") + "\r\n";
      Plan p = plan(text);
      EXPECT_EQ(status(p), c.status);
      if (!c.status) {
        const ReadUpload* read = std::get_if<ReadUpload>(&p.action);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->boundary, "qm-7MA4YWxkTrZu0gW");
        EXPECT_EQ(read->send_continue, expect_continue);
        EXPECT_TRUE(p.keep_alive) << "an upload's body is read, so the connection goes on";
      } else {
        // Refused before the body, which is left unread.
        EXPECT_FALSE(p.keep_alive);
        EXPECT_EQ(reply(p)[bhttp::field::connection], "close");
        EXPECT_FALSE(reply(p).body().empty());
      }
    }
  }
}

TEST_F(PlanTest, UnreadBodyClosesTheConnectionAndSaysSo) {
  struct Case {
    std::string request;
    bool keep_alive;
  };
  const Case cases[] = {
      {request_text("GET", "/", "Content-Length: 5\r\n"), false},
      {request_text("GET", "/", "Transfer-Encoding: chunked\r\n"), false},
      {request_text("GET", "/nothing", "Content-Length: 5\r\n"), false},
      {request_text("POST", "/report", "Content-Length: 5\r\n"), false},
      {request_text("GET", "/", "Content-Length: 0\r\n"), true},
      {request_text("GET", "/"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Plan p = plan(c.request);
    EXPECT_EQ(p.keep_alive, c.keep_alive);
    EXPECT_EQ(reply(p).keep_alive(), c.keep_alive);
    EXPECT_EQ(reply(p)[bhttp::field::connection], c.keep_alive ? "" : "close");
  }
  // The routes that do their own work close after it.
  EXPECT_FALSE(plan(request_text("GET", "/uploads/a.txt", "Content-Length: 5\r\n")).keep_alive);
  EXPECT_FALSE(plan(request_text("GET", "/report", "Content-Length: 5\r\n")).keep_alive);
}

TEST_F(PlanTest, StoppingServerClosesAfterTheAnswer) {
  Plan p = plan(request_text("GET", "/"), false);
  EXPECT_FALSE(p.keep_alive);
  EXPECT_EQ(reply(p)[bhttp::field::connection], "close");
  EXPECT_EQ(reply(p).body(), test::index_page(target_folder));
}

TEST_F(PlanTest, StoredFilesAndInventoryAreWorkForTheirRoutes) {
  const Plan stored = plan(request_text("GET", "/uploads/a?v=2"));
  ASSERT_TRUE(std::holds_alternative<ServeStoredFile>(stored.action));
  EXPECT_EQ(std::get<ServeStoredFile>(stored.action).target, "/uploads/a?v=2");
  EXPECT_TRUE(
      std::holds_alternative<ServeStoredFile>(plan(request_text("HEAD", "/uploads/a")).action));
  EXPECT_TRUE(std::holds_alternative<ServeInventory>(plan(request_text("GET", "/report")).action));
  EXPECT_TRUE(
      std::holds_alternative<ServeInventory>(plan(request_text("GET", "/report?x=1")).action));
}

TEST_F(PlanTest, BodiesThatCannotBeReadAreRefusedAndHttp10IsNeverToldToContinue) {
  const std::string upload_head =
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=b\r\n";
  struct Case {
    std::string request;
    std::optional<unsigned> status;
  };
  const Case cases[] = {
      {upload_head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {upload_head + "Transfer-Encoding: chunked, chunked\r\n\r\n", 400},
      {upload_head + "Transfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {request_text("GET", "/", "Transfer-Encoding: gzip, chunked\r\n"), 501},
      {upload_head + "Transfer-Encoding: chunked\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Plan p = plan(c.request);
    EXPECT_EQ(status(p), c.status);
    if (c.status) {
      EXPECT_FALSE(p.keep_alive);
    }
  }
  Plan old = plan(
      "POST /upload HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
      "boundary=b\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n");
  const ReadUpload* read = std::get_if<ReadUpload>(&old.action);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->send_continue);
}

}  // namespace
}  // namespace quillmere::http
