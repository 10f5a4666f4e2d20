/*
 * Turns strace's text into Call records, line by line. parse_trace takes off the thread number,
 * joins the two halves of an interrupted call and passes the text to parse_call, which has
 * split_args and parse_arg cut up the arguments and then reads the result. Lines that are no
 * finished call give no record but are still counted, so `begin` and `end` remain line indexes of
 * the trace. Relative paths stay as written until a caller passes them to resolve.
 */
#include "powercut/call_trace.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace quillmere::test {
namespace {

// Linux's own value for AT_FDCWD; being negative, it cannot clash with an open descriptor.
constexpr int at_fdcwd = -100;

// A C string literal as strace writes it, without its quotes.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      case 'x': {
        out +=
            static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default:
        // Takes up to three octal digits. For "\342" `i` stands on the 3 and `n` becomes 3; `i`
        // then moves on by 2, and the loop's own step passes the last digit.
        if (c >= '0' && c <= '7') {
          std::size_t n = 1;
          while (n < 3 && i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '7') ++n;
          out += static_cast<char>(std::strtol(std::string(text.substr(i, n)).c_str(), nullptr, 8));
          i += n - 1;
        } else {
          // Covers the escaped quote and backslash, which stand for themselves.
          out += c;
        }
    }
  }
  return out;
}

// "5</a/b>(deleted)", "AT_FDCWD</a>", "\"text\"..." or anything else.
CallArg parse_arg(std::string_view text) {
  CallArg arg;
  // The raw text is kept as well, since flags such as O_WRONLY|O_CREAT are read from it.
  arg.text = std::string(text);
  std::size_t open = text.find('<');
  const std::string_view head = text.substr(0, open);
  const bool number =
      !head.empty() && (std::isdigit(static_cast<unsigned char>(head[0])) || head[0] == '-');
  if (open != std::string_view::npos && (head == "AT_FDCWD" || number)) {
    // The last '>' closes the path, because the shown text may hold one itself, as in
    // "9<TCP:[1->2]>".
    const std::size_t close = text.rfind('>');
    if (close != std::string_view::npos && close > open) {
      arg.fd = head == "AT_FDCWD" ? at_fdcwd : std::atoi(std::string(head).c_str());
      arg.path = unescape(text.substr(open + 1, close - open - 1));
      arg.deleted = text.substr(close + 1).starts_with("(deleted)");
    }
  } else if (text.starts_with('"')) {
    std::string_view body = text.substr(1);
    // The dots of a cut string follow its closing quote, so they have to come off first.
    if (body.ends_with("...")) body.remove_suffix(3);
    if (body.ends_with('"')) body.remove_suffix(1);
    arg.path = unescape(body);
  }
  return arg;
}

// Splits "a, \"b, c\", {d, e}" at the commas outside quotes and brackets,
// and finds the bracket that ends the argument list.
std::optional<std::size_t> split_args(std::string_view text, std::vector<CallArg>& args) {
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      // Closes a nested bracket; a ')' at depth 0 falls through to the next branch and ends the
      // list.
      --depth;
    } else if (c == ')' || (c == ',' && depth == 0)) {
      std::string_view one = text.substr(start, i - start);
      while (one.starts_with(' ')) one.remove_prefix(1);
      // An empty list, as in "sync()", gives no argument rather than a blank one.
      if (!one.empty()) args.push_back(parse_arg(one));
      start = i + 1;
      if (c == ')') return i;
    }
  }
  return std::nullopt;
}

// "name(args) = result" into `call`; false for anything else.
bool parse_call(std::string_view text, Call& call) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  call.name = std::string(text.substr(0, open));
  // Keeps out strace's notices about signals and exits that happen to contain a bracket.
  for (char c : call.name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  const std::optional<std::size_t> close = split_args(text.substr(open + 1), call.args);
  if (!close) return false;
  // `*close` counts from just after the opening bracket, hence the two added ones.
  std::string_view rest = text.substr(open + 1 + *close + 1);
  const std::size_t equals = rest.find("= ");
  if (equals == std::string_view::npos) return false;
  rest.remove_prefix(equals + 2);
  // A '?' means that strace saw no result, so whether the call succeeded is unknown.
  if (rest.empty() || rest[0] == '?') return false;
  char* end = nullptr;
  // Stops at a space or '<': "3</t/a>" gives 3 and "-1 EIO (...)" gives -1. Base 0 below reads
  // hexadecimal results too.
  const std::string number(rest.substr(0, rest.find_first_of(" <")));
  call.result = std::strtol(number.c_str(), &end, 0);
  if (rest.size() > number.size() && rest[number.size()] == '<') {
    call.result_path = parse_arg(rest.substr(0, rest.find('>') + 1)).path;
  }
  return true;
}

}  // namespace

std::vector<Call> parse_trace(std::string_view trace) {
  constexpr std::string_view unfinished = " <unfinished ...>";
  struct Pending {
    std::size_t begin;
    std::string text;
  };
  std::map<int, Pending> pending;  // by thread: the part of an interrupted call
  std::vector<Call> calls;
  std::size_t index = 0;
  while (!trace.empty()) {
    // Without a final newline find gives npos, and min turns that into the rest of the text.
    const std::size_t end = std::min(trace.find('\n'), trace.size());
    std::string_view line = trace.substr(0, end);
    trace.remove_prefix(std::min(end + 1, trace.size()));
    // Counted before a line can be skipped, so that the indexes match the trace.
    const std::size_t at = index++;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const int pid = std::atoi(std::string(line.substr(0, space)).c_str());
    std::string_view rest = line.substr(space + 1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    Call call;
    call.pid = pid;
    call.begin = call.end = at;
    std::string text;
    if (rest.ends_with(unfinished)) {
      rest.remove_suffix(unfinished.size());
      pending[pid] = {at, std::string(rest)};
      continue;
    }
    if (rest.starts_with("<... ")) {
      const std::size_t resumed = rest.find(" resumed>");
      auto part = pending.find(pid);
      // A resumed half whose beginning was not recorded has no name or first arguments, so it is
      // dropped.
      if (resumed == std::string_view::npos || part == pending.end()) continue;
      call.begin = part->second.begin;
      // 9 is the length of " resumed>". The first half "fdatasync(34" and the rest ") = 0"
      // together read as one ordinary line.
      text = part->second.text + std::string(rest.substr(resumed + 9));
      pending.erase(part);
    } else {
      text = std::string(rest);
    }
    if (parse_call(text, call)) calls.push_back(std::move(call));
  }
  // An interrupted call is added when its second half is read, after calls that began later;
  // sorting puts it back in its place.
  std::stable_sort(calls.begin(), calls.end(),
                   [](const Call& a, const Call& b) { return a.begin < b.begin; });
  return calls;
}

std::string resolve(const CallArg& at, const std::string& path) {
  // An absolute path ignores the folder, as the kernel does. The slash check below keeps "/" and
  // "t" from becoming "//t".
  if (path.starts_with('/') || at.path.empty()) return path;
  return at.path.ends_with('/') ? at.path + path : at.path + "/" + path;
}

}  // namespace quillmere::test
