// The real server with its target folder and event log on the power-cut file
// system, cut after every changing call of a few short uploads and at random
// points of more, with random writeback at the cut. After each cut the
// durable state must hold:
//   - every file named in a SUCCESS line a client received, or in a SUCCESS
//     record of the durable event log, whole with its content;
//   - every file that was there before, whole, with its old or a new content;
//   - under every other name nothing partial: only staging names may be left,
//     and the next start removes them;
//   - an event log of whole records only, what earlier runs wrote kept.
// POWERCUT_CUTS (default 400) sets how many cut points are tried,
// POWERCUT_SEED replays a run (each run prints its seed), POWERCUT_JOBS sets
// how many run at once (default 2).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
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

/// Content that shows where it came from and is long enough for a few writes.
std::string content(const std::string& name, const std::string& version, std::size_t size) {
  std::string text;
  while (text.size() < size) text += name + "/" + version + ";";
  return text.substr(0, size);
}

struct Scenario {
  const char* name;
  std::map<std::string, std::string> before;  ///< below the mount: "uploads/a.txt", the log
  std::vector<std::vector<FormPart>> requests;
  bool concurrent = false;  ///< the requests at once, otherwise one after another
};

std::vector<Scenario> scenarios() {
  std::vector<Scenario> list;
  // The first start creates the target folder and the event log.
  list.push_back({"first start", {}, {{{"a.txt", content("a.txt", "new", 3000)}}}, false});
  // A replacement and a new name in one request, then a second request.
  list.push_back(
      {"replace",
       {{"uploads/a.txt", content("a.txt", "old", 2500)}, {log_name, earlier_log}},
       {{{"a.txt", content("a.txt", "new", 4000)}, {"b.txt", content("b.txt", "new", 10)}},
        {{"c.txt", content("c.txt", "new", 700)}}},
       false});
  // More parts than are synced one by one.
  {
    Scenario many{"many parts", {{log_name, earlier_log}}, {{}}, false};
    for (int i = 0; i < 10; ++i) {
      std::string name = "p" + std::to_string(i) + ".txt";
      if (i < 3) many.before["uploads/" + name] = content(name, "old", 900);
      many.requests[0].push_back({name, content(name, "new", 600 + 100 * i)});
    }
    list.push_back(many);
  }
  // A part large enough that its writeback is started while it arrives.
  list.push_back({"large part",
                  {{"uploads/big.bin", content("big.bin", "old", 5000)}, {log_name, earlier_log}},
                  {{{"big.bin", content("big.bin", "new", 3u << 20)}}},
                  false});
  // Two requests at once, both replacing the same file.
  list.push_back(
      {"concurrent",
       {{"uploads/shared.txt", content("shared.txt", "old", 1200)}, {log_name, earlier_log}},
       {{{"shared.txt", content("shared.txt", "one", 2000)},
         {"x.txt", content("x.txt", "one", 50)}},
        {{"shared.txt", content("shared.txt", "two", 1700)},
         {"y.txt", content("y.txt", "two", 60)}}},
       true});
  return list;
}

struct CutPoint {
  std::size_t scenario = 0;
  CutPlan plan;  ///< cut_after 0: cut once every request has been answered
};

std::string describe(const CutPoint& point, const std::vector<Scenario>& list) {
  std::ostringstream text;
  text << "scenario \"" << list[point.scenario].name << "\", cut after call "
       << point.plan.cut_after;
  if (point.plan.writeback > 0) {
    text << ", writeback " << point.plan.writeback << " seed " << point.plan.seed;
  }
  return text.str();
}

/// The names in SUCCESS lines of a report page or of log records.
std::set<std::string> success_names(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

struct Outcome {
  unsigned long calls = 0;  ///< changing calls the file system counted
  std::vector<std::string> faults;
};

/// One cut point from a fresh folder: mount, start, upload, cut, check.
Outcome run_cut_point(const Scenario& scenario, const CutPlan& plan) {
  Outcome outcome;
  auto fault = [&](const std::string& what) { outcome.faults.push_back(what); };
  TempDir dir;
  const fs::path backing = dir.path() / "backing", mnt = dir.path() / "mnt",
                 run = dir.path() / "run";
  fs::create_directories(backing);
  fs::create_directories(mnt);
  fs::create_directories(run);
  for (const auto& [name, bytes] : scenario.before) write_file(backing / name, bytes);
  const std::string config = "[settings]\nport = 0\ntarget_dir = " + (mnt / "uploads").string() +
                             "\nlog_file = " + (mnt / log_name).string() + "\n";
  write_file(run / "config.ini", config);

  std::set<std::string> received;  // names in SUCCESS lines clients got
  {
    PowercutMount mount(backing, mnt, plan);
    {
      std::unique_ptr<ServerProcess> server;
      try {
        Launch launch;
        launch.dir = run;
        server = std::make_unique<ServerProcess>(launch);
      } catch (const std::exception&) {
        // Cut while starting: the server stops, as it should.
      }
      if (server) {
        static const std::regex page_success("<li>SUCCESS: ([^ <]+) \xe2\x86\x92 ");
        std::mutex received_mutex;
        auto send = [&](const std::vector<FormPart>& files) {
          try {
            Response response = exchange(server->port(), form_post(files));
            std::lock_guard lock(received_mutex);
            for (const std::string& name : success_names(response.body, page_success)) {
              received.insert(name);
            }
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
      mount.cut();
      if (server) server->stop(SIGKILL);
    }
    outcome.calls = mount.unmount().first;
  }

  // What the durable state may hold under each name of the target folder.
  std::map<std::string, std::set<std::string>> uploaded;
  for (const auto& files : scenario.requests) {
    for (const FormPart& file : files) uploaded[*file.filename].insert(file.content);
  }
  if (plan.cut_after == 0) {  // cut only once all was answered: every file was stored
    for (const auto& [name, contents] : uploaded) {
      if (!received.contains(name)) fault("'" + name + "' was not reported stored");
    }
  }
  std::map<std::string, std::string> old_files;
  for (const auto& [name, bytes] : scenario.before) {
    if (name.starts_with("uploads/")) old_files[name.substr(8)] = bytes;
  }

  const fs::path uploads = backing / "uploads";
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
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!is_log_record(line)) fault("the event log holds a line that is no whole record: " + line);
  }
  static const std::regex log_success(R"(\[INFO\] SUCCESS: (\S+) \xe2\x86\x92 )");
  std::set<std::string> promised = received;
  for (const std::string& name : success_names(log, log_success)) promised.insert(name);
  for (const std::string& name : promised) {
    auto at = found.find(name);
    if (at == found.end()) {
      fault("'" + name + "' was reported stored but is not there");
    } else if (!uploaded[name].contains(at->second)) {
      fault("'" + name + "' was reported stored but holds " + std::to_string(at->second.size()) +
            " bytes that are no uploaded content");
    }
  }

  // A start on the durable state removes the leftovers.
  if (!leftovers.empty()) {
    const std::string direct = "[settings]\nport = 0\ntarget_dir = " + uploads.string() +
                               "\nlog_file = " + (backing / log_name).string() + "\n";
    write_file(run / "config.ini", direct);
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

TEST(PowerCut, ServerKeepsItsPromisesAtEveryCut) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const std::vector<Scenario> list = scenarios();
  const unsigned long cuts = env_number("POWERCUT_CUTS", 400);
  const unsigned long jobs = std::max(1ul, env_number("POWERCUT_JOBS", 2));
  const unsigned long long seed = env_number("POWERCUT_SEED", std::random_device{}());
  std::cout << "power-cut seed " << seed << " (replay: POWERCUT_SEED=" << seed << ")" << std::endl;
  std::mt19937_64 random(seed);

  // Uncut runs first: each must pass, and tells how many calls its upload makes.
  std::vector<unsigned long> calls;
  for (const Scenario& scenario : list) {
    Outcome outcome = run_cut_point(scenario, {});
    for (const std::string& f : outcome.faults) ADD_FAILURE() << scenario.name << ", uncut: " << f;
    ASSERT_GT(outcome.calls, 0u) << scenario.name;
    calls.push_back(outcome.calls);
  }

  // Every call of every scenario once, then random calls with random writeback.
  std::vector<CutPoint> points;
  for (std::size_t s = 0; s < list.size(); ++s) {
    for (unsigned long k = 1; k <= calls[s]; ++k) points.push_back({s, {k, 0, 0}});
  }
  std::uniform_int_distribution<std::size_t> any_scenario(0, list.size() - 1);
  while (points.size() < cuts) {
    std::size_t s = any_scenario(random);
    unsigned long k = std::uniform_int_distribution<unsigned long>(1, calls[s])(random);
    points.push_back({s, {k, 0.5, random()}});
  }

  std::atomic<std::size_t> next{0};
  std::mutex faults_mutex;
  std::vector<std::string> faults;
  auto worker = [&] {
    for (std::size_t i; (i = next++) < points.size();) {
      const CutPoint& point = points[i];
      Outcome outcome;
      try {
        outcome = run_cut_point(list[point.scenario], point.plan);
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

  std::cout << points.size() << " cut points tried (";
  for (std::size_t s = 0; s < list.size(); ++s) {
    std::cout << (s ? ", " : "") << list[s].name << ": " << calls[s] << " calls";
  }
  std::cout << ")" << std::endl;
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace quillmere::test
