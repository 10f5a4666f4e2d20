// The real server with its target folder and event log on the power-cut file
// system, cut after every changing call of a few short uploads (with nothing,
// every file or every folder written back at the cut) and at random points
// with random writeback. After each cut the durable state must hold:
//   - every file named in a SUCCESS line a client received, or in a SUCCESS
//     record of the durable event log, whole with its content;
//   - a record for every SUCCESS line a client received;
//   - every file that was there before, whole, with its old or a new content;
//   - under every other name nothing partial: only staging names may be left,
//     and the next start removes them;
//   - an event log of whole records only, what earlier runs wrote kept.
// Then each call of each kind the uploads make is failed once (the disk
// reports an error and takes the next call): the parts it concerns must be
// reported failed, existing files left as they were, the event log must hold
// what the pages showed, and the next upload must succeed.
// POWERCUT_CUTS (default 500) sets how many cut points are tried,
// POWERCUT_SEED replays a run (each run prints its seed), POWERCUT_JOBS sets
// how many run at once (default 2).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "powercut/mount.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_form.hpp"
#include "web/staging_name.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* log_name = "upload_server.log";
/// What an earlier run left in the event log.
const std::string earlier_log =
    "2024-07-09 14:03:27,518 [INFO] Server starting. Target directory: uploads, Port: 0\n";
/// What standard error says when records may be missing from the event log.
const std::string record_not_written = "an event log record could not be written";
const std::string log_not_synced = "the event log could not be synced";
/// The part of a failure line that says the file is in the folder after all.
const std::string name_not_synced = "stored, but its name may not survive a power cut";

/// Content that shows where it came from and is long enough for a few writes.
std::string content(const std::string& name, const std::string& version, std::size_t size) {
  std::string text;
  while (text.size() < size) text += name + "/" + version + ";";
  return text.substr(0, size);
}

struct Scenario {
  const char* name;
  std::string target;                         ///< the target folder below the mount
  std::map<std::string, std::string> before;  ///< below the mount: "uploads/a.txt", the log
  std::vector<std::vector<FormPart>> requests;
  bool concurrent = false;  ///< the requests at once, otherwise one after another
};

std::vector<Scenario> scenarios() {
  std::vector<Scenario> list;
  // The first start creates three levels of folders and the event log.
  list.push_back(
      {"first start", "drop/in/uploads", {}, {{{"a.txt", content("a.txt", "new", 3000)}}}, false});
  // A replacement and a new name in one request, then a second request.
  list.push_back(
      {"replace",
       "uploads",
       {{"uploads/a.txt", content("a.txt", "old", 2500)}, {log_name, earlier_log}},
       {{{"a.txt", content("a.txt", "new", 4000)}, {"b.txt", content("b.txt", "new", 10)}},
        {{"c.txt", content("c.txt", "new", 700)}}},
       false});
  // More parts than are synced one by one.
  {
    Scenario many{"many parts", "uploads", {{log_name, earlier_log}}, {{}}, false};
    for (int i = 0; i < 10; ++i) {
      std::string name = "p" + std::to_string(i) + ".txt";
      if (i < 3) many.before["uploads/" + name] = content(name, "old", 900);
      many.requests[0].push_back({name, content(name, "new", 600 + 100 * i)});
    }
    list.push_back(many);
  }
  // A part large enough that its writeback is started while it arrives.
  list.push_back({"large part",
                  "uploads",
                  {{"uploads/big.bin", content("big.bin", "old", 5000)}, {log_name, earlier_log}},
                  {{{"big.bin", content("big.bin", "new", 3u << 20)}}},
                  false});
  // Two requests at once, both replacing the same file.
  list.push_back(
      {"concurrent",
       "uploads",
       {{"uploads/shared.txt", content("shared.txt", "old", 1200)}, {log_name, earlier_log}},
       {{{"shared.txt", content("shared.txt", "one", 2000)},
         {"x.txt", content("x.txt", "one", 50)}},
        {{"shared.txt", content("shared.txt", "two", 1700)},
         {"y.txt", content("y.txt", "two", 60)}}},
       true});
  return list;
}

/// The upload sent after a failed call, which must succeed.
const std::vector<FormPart> next_upload = {{"next.txt", content("next.txt", "next", 800)}};

struct Point {
  std::size_t scenario = 0;
  CutPlan plan;  ///< cut_after 0: cut once every request has been answered
};

std::string describe(const Point& point, const std::vector<Scenario>& list) {
  std::ostringstream text;
  text << "scenario \"" << list[point.scenario].name << "\"";
  const CutPlan& plan = point.plan;
  if (!plan.failure.kind.empty()) {
    text << ", call " << plan.failure.at << " of kind " << plan.failure.kind << " fails with "
         << plan.failure.error;
  }
  text << ", cut after call " << plan.cut_after;
  if (plan.writeback > 0) {
    text << ", writeback " << plan.writeback
         << (plan.writeback_of == Writeback::files     ? " of files"
             : plan.writeback_of == Writeback::folders ? " of folders"
                                                       : "")
         << " seed " << plan.seed;
  }
  return text.str();
}

/// The lines of a report page, as text.
std::vector<std::string> page_lines(const std::string& page) {
  static const std::regex item("<li>(.*?)</li>");
  static const std::vector<std::pair<std::string, std::string>> entities = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
  std::vector<std::string> lines;
  for (std::sregex_iterator it(page.begin(), page.end(), item), end; it != end; ++it) {
    std::string line = (*it)[1].str();
    for (const auto& [entity, text] : entities) {
      for (std::size_t at; (at = line.find(entity)) != std::string::npos;) {
        line.replace(at, entity.size(), text);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

/// The file name of a SUCCESS line, or "" for any other line.
std::string success_name(const std::string& line) {
  static const std::regex success("SUCCESS: (\\S+) \xe2\x86\x92 .*");
  std::smatch match;
  return std::regex_match(line, match, success) ? match[1].str() : std::string();
}

/// What one run showed.
struct Outcome {
  MountReport counted;
  std::vector<std::vector<std::string>> answers;  ///< each answered request's lines
  bool started = false;                           ///< the first start came up
  std::string errors;                             ///< the servers' standard error
  std::vector<std::string> faults;
};

/// Posts each request as the scenario says and keeps the lines of the answers.
void send_requests(std::uint16_t port, const Scenario& scenario, Outcome& outcome) {
  std::mutex mutex;
  auto send = [&](const std::vector<FormPart>& files) {
    try {
      Response response = test::exchange(port, form_post(files));
      std::lock_guard lock(mutex);
      outcome.answers.push_back(page_lines(response.body));
    } catch (const std::exception&) {
      // No answer after the cut is no promise.
    }
  };
  if (scenario.concurrent) {
    std::vector<std::thread> clients;
    for (const auto& files : scenario.requests) clients.emplace_back(send, files);
    for (std::thread& client : clients) client.join();
  } else {
    for (const auto& files : scenario.requests) send(files);
  }
}

/// A server in `run`, or none when it does not come up.
std::unique_ptr<ServerProcess> start_server(const fs::path& run) {
  try {
    Launch launch;
    launch.dir = run;
    return std::make_unique<ServerProcess>(launch);
  } catch (const std::exception&) {
    return nullptr;  // cut or failed while starting: the server stops, as it should
  }
}

/// After a failed call, while the power is still on: what the folder shows
/// holds nothing partial and no staging file, and the next upload succeeds.
void check_after_failure(const fs::path& uploads,
                         const std::map<std::string, std::string>& old_files,
                         const std::map<std::string, std::set<std::string>>& uploaded,
                         std::unique_ptr<ServerProcess>& server, const fs::path& run,
                         const std::function<bool()>& given, Outcome& outcome) {
  auto fault = [&](const std::string& what) { outcome.faults.push_back(what); };
  if (fs::is_directory(uploads)) {
    for (const auto& entry : fs::directory_iterator(uploads)) {
      const std::string name = entry.path().filename().string();
      if (web::is_staging_name(name)) {
        fault("'" + name + "' is left in the folder once every request was answered");
        continue;
      }
      const std::string bytes = read_file(entry.path());
      const auto old = old_files.find(name);
      const auto sent = uploaded.find(name);
      if ((old == old_files.end() || old->second != bytes) &&
          (sent == uploaded.end() || !sent->second.contains(bytes))) {
        fault("'" + name + "' shows " + std::to_string(bytes.size()) +
              " bytes of no whole content");
      }
    }
  }
  if (!server) server = start_server(run);
  if (!server) {
    fault("the start after the failed call did not come up");
    return;
  }
  // A scenario's calls vary a little from run to run (the kernel splits
  // writes as the data arrives), so the failed call may come only now: then
  // one more upload follows, after which the failure lies behind.
  for (bool behind = given();; behind = true) {
    std::vector<std::string> lines;
    try {
      lines = page_lines(exchange(server->port(), form_post(next_upload)).body);
    } catch (const std::exception& e) {
      fault(std::string("the next upload got no answer: ") + e.what());
      return;
    }
    outcome.answers.push_back(lines);
    const bool stored = lines.size() == 1 && success_name(lines[0]) == "next.txt";
    if (stored || behind) {
      if (!stored) {
        fault("the next upload failed: " + (lines.empty() ? std::string("no line") : lines[0]));
      }
      return;
    }
  }
}

/// One point from a fresh folder: mount, start, upload, cut, check.
Outcome run_point(const Scenario& scenario, const CutPlan& plan) {
  Outcome outcome;
  auto fault = [&](const std::string& what) { outcome.faults.push_back(what); };
  const bool failing = !plan.failure.kind.empty();
  TempDir dir;
  const fs::path backing = dir.path() / "backing", mnt = dir.path() / "mnt",
                 run = dir.path() / "run";
  fs::create_directories(backing);
  fs::create_directories(mnt);
  fs::create_directories(run);
  for (const auto& [name, bytes] : scenario.before) write_file(backing / name, bytes);
  write_file(run / "config.ini",
             "[settings]\nport = 0\ntarget_dir = " + (mnt / scenario.target).string() +
                 "\nlog_file = " + (mnt / log_name).string() + "\n");

  // What the durable state may hold under each name of the target folder.
  std::map<std::string, std::set<std::string>> uploaded;
  for (const auto& files : scenario.requests) {
    for (const FormPart& file : files) uploaded[*file.filename].insert(file.content);
  }
  if (failing) uploaded["next.txt"].insert(next_upload[0].content);
  std::map<std::string, std::string> old_files;
  const std::string prefix = scenario.target + "/";
  for (const auto& [name, bytes] : scenario.before) {
    if (name.starts_with(prefix)) old_files[name.substr(prefix.size())] = bytes;
  }

  {
    PowercutMount mount(backing, mnt, plan);
    {
      std::unique_ptr<ServerProcess> server = start_server(run);
      outcome.started = server != nullptr;
      if (server) send_requests(server->port(), scenario, outcome);
      if (failing) {
        if (server) outcome.errors += server->stderr_text();
        check_after_failure(
            mnt / scenario.target, old_files, uploaded, server, run,
            [&mount] { return mount.failure_given(); }, outcome);
      }
      mount.cut();
      if (server) {
        // Stopped, not killed: what it had to say on standard error about
        // records it could not make durable is written out before it ends.
        if (server->stop(SIGTERM).kind == ExitStatus::running) server->stop(SIGKILL);
        outcome.errors += server->stderr_text();
      }
    }
    outcome.counted = mount.unmount();
  }
  if (plan.cut_after == 0 && !failing && outcome.answers.size() < scenario.requests.size()) {
    fault("a request got no answer");
  }

  std::set<std::string> received;    // names in SUCCESS lines clients got
  std::set<std::string> not_synced;  // names the pages say are stored, but not durably
  for (const auto& lines : outcome.answers) {
    for (const std::string& line : lines) {
      if (std::string name = success_name(line); !name.empty()) received.insert(name);
      if (line.find(name_not_synced) != std::string::npos) {
        std::smatch match;
        static const std::regex fail("FAIL: (\\S+) \xe2\x86\x92 .*");
        if (std::regex_match(line, match, fail)) not_synced.insert(match[1].str());
      }
    }
  }
  if (plan.cut_after == 0 && !failing) {  // cut only once all was answered: every file was stored
    for (const auto& [name, contents] : uploaded) {
      if (!received.contains(name)) fault("'" + name + "' was not reported stored");
    }
  }

  const fs::path uploads = backing / scenario.target;
  std::map<std::string, std::string> found;
  std::vector<std::string> leftovers;
  if (fs::is_directory(uploads)) {
    for (const auto& entry : fs::directory_iterator(uploads)) {
      const std::string name = entry.path().filename().string();
      if (web::is_staging_name(name)) {
        leftovers.push_back(name);
      } else {
        found[name] = read_file(entry.path());
      }
    }
  }
  for (const auto& [name, bytes] : found) {
    bool is_old = old_files.contains(name) && old_files[name] == bytes;
    bool is_new = uploaded[name].contains(bytes);
    if (!is_old && !is_new) {
      fault("'" + name + "' holds " + std::to_string(bytes.size()) +
            " bytes that are neither its old content nor an uploaded one");
    } else if (failing && !is_old && !received.contains(name) && !not_synced.contains(name)) {
      fault("'" + name + "' was replaced, but no page said it was stored");
    }
  }
  for (const auto& [name, bytes] : old_files) {
    if (!found.contains(name)) fault("'" + name + "', there before, is gone");
  }

  // The event log: whole records only, after what earlier runs wrote.
  std::string log;
  if (fs::exists(backing / log_name)) log = read_file(backing / log_name);
  const std::string log_before = scenario.before.contains(log_name) ? earlier_log : "";
  if (!log.starts_with(log_before)) fault("the event log lost what earlier runs wrote");
  if (!log.empty() && !log.ends_with('\n')) fault("the event log ends in a partial record");
  std::istringstream log_lines(log);
  for (std::string line; std::getline(log_lines, line);) {
    if (!is_log_record(line)) fault("the event log holds a line that is no whole record: " + line);
  }
  std::vector<std::string> recorded;  // the outcome lines of the durable log
  for (const std::string& record :
       log_records(log.substr(std::min(log.size(), log_before.size())))) {
    for (const char* level : {"[INFO] ", "[ERROR] "}) {
      if (record.starts_with(level)) recorded.push_back(record.substr(std::strlen(level)));
    }
  }
  std::erase_if(recorded, [](const std::string& r) { return r.starts_with("Server starting."); });
  std::set<std::string> promised = received;
  for (const std::string& record : recorded) {
    if (std::string name = success_name(record); !name.empty()) promised.insert(name);
  }
  for (const std::string& name : promised) {
    auto at = found.find(name);
    if (at == found.end()) {
      fault("'" + name + "' was reported stored but is not there");
    } else if (!uploaded[name].contains(at->second)) {
      fault("'" + name + "' was reported stored but holds " + std::to_string(at->second.size()) +
            " bytes that are no uploaded content");
    }
  }
  // Each line a client got has its record, unless standard error said why not.
  const bool log_failed = outcome.errors.find(log_not_synced) != std::string::npos;
  std::vector<std::string> answered;
  for (const auto& lines : outcome.answers)
    answered.insert(answered.end(), lines.begin(), lines.end());
  for (const std::string& line : answered) {
    const bool said_lost = outcome.errors.find(record_not_written) != std::string::npos &&
                           outcome.errors.find(line) != std::string::npos;
    if (!success_name(line).empty() && !log_failed && !said_lost &&
        std::find(recorded.begin(), recorded.end(), line) == recorded.end()) {
      fault("no record after the cut for the line a client got: " + line);
    }
  }
  if (failing) {
    // Without a lost record, the event log holds exactly what the pages showed.
    const bool any_lost =
        log_failed || outcome.errors.find(record_not_written) != std::string::npos;
    std::vector<std::string> sorted_recorded = recorded, sorted_answered = answered;
    if (scenario.concurrent) {
      std::sort(sorted_recorded.begin(), sorted_recorded.end());
      std::sort(sorted_answered.begin(), sorted_answered.end());
    }
    if (!any_lost && sorted_recorded != sorted_answered) {
      fault("the event log holds " + std::to_string(recorded.size()) +
            " outcome records, not the " + std::to_string(answered.size()) +
            " lines the pages showed");
    }
    // A failure reached the server: it must have said so somewhere. (The
    // kernel splits a large write into several calls of the file system and
    // returns the part before a failed one as a short write; writing the
    // rest then may well succeed, and the content checks above judge that.)
    const bool any_fail = std::any_of(answered.begin(), answered.end(),
                                      [](const std::string& l) { return l.starts_with("FAIL: "); });
    if (outcome.counted.failed && outcome.started && !any_fail && !any_lost &&
        plan.failure.kind != "write") {
      fault("a call failed, yet every part was reported stored and nothing was said");
    }
  }

  // A start on the durable state removes the leftovers.
  if (!leftovers.empty()) {
    write_file(run / "config.ini", "[settings]\nport = 0\ntarget_dir = " + uploads.string() +
                                       "\nlog_file = " + (backing / log_name).string() + "\n");
    try {
      Launch launch;
      launch.dir = run;
      ServerProcess server(launch);
      server.stop();
    } catch (const std::exception& e) {
      fault(std::string("the start after the cut failed: ") + e.what());
    }
    for (const auto& entry : fs::directory_iterator(uploads)) {
      if (web::is_staging_name(entry.path().filename().string())) {
        fault("the start after the cut left " + entry.path().filename().string());
      }
    }
  }
  return outcome;
}

unsigned long env_number(const char* name, unsigned long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::stoul(value) : fallback;
}

/// Runs every point, a few at once, and fails the test with each fault.
void run_points(const std::vector<Point>& points, const std::vector<Scenario>& list) {
  const unsigned long jobs = std::max(1ul, env_number("POWERCUT_JOBS", 2));
  std::atomic<std::size_t> next{0};
  std::mutex faults_mutex;
  std::vector<std::string> faults;
  auto worker = [&] {
    for (std::size_t i; (i = next++) < points.size();) {
      const Point& point = points[i];
      Outcome outcome;
      try {
        outcome = run_point(list[point.scenario], point.plan);
      } catch (const std::exception& e) {
        outcome.faults.push_back(std::string("the run failed: ") + e.what());
      }
      std::lock_guard lock(faults_mutex);
      for (const std::string& f : outcome.faults)
        faults.push_back(describe(point, list) + ": " + f);
    }
  };
  std::vector<std::thread> workers;
  for (unsigned long j = 0; j < jobs; ++j) workers.emplace_back(worker);
  for (std::thread& w : workers) w.join();
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

/// Uncut runs of every scenario, which must pass; what each counted.
std::vector<MountReport> count_calls(const std::vector<Scenario>& list) {
  std::vector<MountReport> counts;
  for (const Scenario& scenario : list) {
    Outcome outcome = run_point(scenario, {});
    for (const std::string& f : outcome.faults) ADD_FAILURE() << scenario.name << ", uncut: " << f;
    EXPECT_GT(outcome.counted.calls, 0u) << scenario.name;
    counts.push_back(outcome.counted);
  }
  return counts;
}

TEST(PowerCut, ServerKeepsItsPromisesAtEveryCut) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const std::vector<Scenario> list = scenarios();
  const unsigned long cuts = env_number("POWERCUT_CUTS", 500);
  const unsigned long long seed = env_number("POWERCUT_SEED", std::random_device{}());
  std::cout << "power-cut seed " << seed << " (replay: POWERCUT_SEED=" << seed << ")" << std::endl;
  std::mt19937_64 random(seed);
  const std::vector<MountReport> counts = count_calls(list);
  if (::testing::Test::HasFailure()) return;

  // Every call of every scenario, with nothing, every file and every folder
  // written back at the cut; then random calls with random writeback.
  std::vector<Point> points;
  for (std::size_t s = 0; s < list.size(); ++s) {
    for (unsigned long k = 1; k <= counts[s].calls; ++k) {
      points.push_back({s, {k, 0, 0, Writeback::all, {}}});
      points.push_back({s, {k, 1, 0, Writeback::files, {}}});
      points.push_back({s, {k, 1, 0, Writeback::folders, {}}});
    }
  }
  std::uniform_int_distribution<std::size_t> any_scenario(0, list.size() - 1);
  while (points.size() < cuts) {
    std::size_t s = any_scenario(random);
    unsigned long k = std::uniform_int_distribution<unsigned long>(1, counts[s].calls)(random);
    points.push_back({s, {k, 0.5, random(), Writeback::all, {}}});
  }
  run_points(points, list);
  std::cout << points.size() << " cut points tried (";
  for (std::size_t s = 0; s < list.size(); ++s) {
    std::cout << (s ? ", " : "") << list[s].name << ": " << counts[s].calls << " calls";
  }
  std::cout << ")" << std::endl;
}

TEST(PowerCut, FailedCallFailsWhatItConcernsAndTheNextUploadSucceeds) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const std::vector<Scenario> list = scenarios();
  const std::vector<MountReport> counts = count_calls(list);
  if (::testing::Test::HasFailure()) return;

  // Each call of each kind once, with EIO and ENOSPC in turn.
  std::vector<Point> points;
  for (std::size_t s = 0; s < list.size(); ++s) {
    for (const auto& [kind, tried] : counts[s].tried) {
      for (unsigned long k = 1; k <= tried; ++k) {
        points.push_back({s, {0, 0, 0, Writeback::all, {kind, k, k % 2 ? "EIO" : "ENOSPC"}}});
      }
    }
  }
  run_points(points, list);
  std::cout << points.size() << " failed calls tried (";
  for (std::size_t s = 0; s < list.size(); ++s) {
    std::cout << (s ? "; " : "") << list[s].name << ":";
    for (const auto& [kind, tried] : counts[s].tried) std::cout << " " << kind << " " << tried;
  }
  std::cout << ")" << std::endl;
}

}  // namespace
}  // namespace quillmere::test
