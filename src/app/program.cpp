#include "app/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/batch_log.h"
#include "app/check_command.h"
#include "app/fatal_signals.h"
#include "app/settings_loading.h"
#include "app/problem_tee.h"
#include "app/run_log.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "app/terminal_safe.h"
#include "config/forum_lists.h"
#include "editor/forum_editor.h"
#include "editor/switch_help.h"
#include "runs/export_run.h"
#include "runs/import_run.h"
#include "runs/worker_pool.h"
#include "app/transfer_window.h"
#include "ondrix_version.h"
#include "platform/ascii.h"
#include "screen/memory_backend.h"
#include "screen/terminal_backend.h"

namespace ondrix::app {
namespace {

// The real steps: the exchange runs and the SET editor.
class ExchangeSteps : public PassSteps {
 public:
  ExchangeSteps(screen::Screen& screen, exchange::RunSettings settings, exchange::TransferProgress& progress,
                std::string forum_file, std::vector<std::uint8_t> forum_file_as_read)
      : screen_(screen),
        settings_(std::move(settings)),
        progress_(progress),
        forum_file_(std::move(forum_file)),
        forum_file_as_read_(std::move(forum_file_as_read)) {}

  std::vector<exchange::ForumTally> import_forum(const config::ForumRecord& forum) override {
    if (!imports_) imports_.emplace(settings_, progress_);
    imports_->add(forum);
    return imports_->take_ended();
  }
  std::vector<exchange::ForumTally> end_imports() override {
    if (!imports_) return {};
    imports_->end_all();
    std::vector<exchange::ForumTally> ended = imports_->take_ended();
    imports_.reset();
    return ended;
  }
  std::vector<exchange::ForumTally> export_forum(const config::ForumRecord& forum) override {
    if (!exports_) exports_.emplace(settings_, progress_);
    exports_->add(forum);
    return exports_->take_ended();
  }
  std::vector<exchange::ForumTally> end_exports() override {
    if (!exports_) return {};
    exports_->end_all();
    std::vector<exchange::ForumTally> ended = exports_->take_ended();
    exports_.reset();
    return ended;
  }
  void edit_forums(config::ForumLists& lists, config::ForumRecord& current) override {
    editor::run_editor(screen_, lists, current, forum_file_, forum_file_as_read_);
  }
  bool stop_requested() override { return settings_.stopping(); }

 private:
  screen::Screen& screen_;
  exchange::RunSettings settings_;
  exchange::TransferProgress& progress_;
  std::string forum_file_;
  std::vector<std::uint8_t> forum_file_as_read_;
  std::optional<exchange::ImportPass> imports_;  // during the import pass
  std::optional<exchange::ExportPass> exports_;  // during the export pass
};

void print_errors(std::ostream& err, const std::vector<std::string>& problems, const RunOutcome& outcome) {
  // Problems name forums and files: bytes from disk, never raw to a terminal.
  for (const std::string& p : problems) err << "ondrix: " << terminal_safe(p) << '\n';
  for (const std::string& e : outcome.errors) err << "ondrix: " << terminal_safe(e) << '\n';
  err.flush();
}

// A run asked to stop ends with 128 + the signal, as a shell reports a
// program the signal ended, once it has ended like a normal run.
int stopped_exit_code(std::ostream& err, int exit_code, bool editing) {
  const int sig = StopSignals::received();
  if (sig == 0) return exit_code;
  err << "ondrix: stopped by " << (sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT")
      << (editing ? "; the forum edits were not saved\n" : "; the forums not reached are left for the next run\n");
  err.flush();
  return 128 + sig;
}

bool command_word(std::string_view upper) {
  return upper == "IN" || upper == "OUT" || upper == "BOTH" || upper == "SET" || upper == "CHECK";
}

// A typo in a cron line still shows the help and ends with 0, as it always
// has; this line is what makes it stand out in the mail or the journal.
void note_unknown_word(std::ostream& err, const std::string& first) {
  if (first.empty() || command_word(platform::ascii::upper_case(first))) return;
  err << "ondrix: unknown command word \"" << platform::ascii::printable(first) << "\"\n";
}

void print_startup_hint(std::ostream& err, const SessionResult& result) {
  if (!result.startup_hint.empty()) err << "ondrix: " << result.startup_hint << '\n';
}

}  // namespace

SessionResult run_session(screen::Screen& screen, std::string_view first_argument, std::string_view path_list,
                          exchange::TransferProgress& progress) {
  SessionResult result;
  config::ForumLists lists;
  config::ForumRecord current;
  StartupResult startup = run_startup(screen, first_argument, path_list, lists, current);
  if (screen.stop_asked()) {
    // Asked to stop at the SET key prompt: an end without work or help.
    lists.clear();
    shut_down(screen, true);
    return result;
  }
  if (!startup) {
    result.exit_code = startup.error().exit_code;
    result.startup_message = startup.error().message;
    result.startup_detail = startup.error().detail;
    result.startup_hint = startup.error().hint;
    return result;
  }
  // Before anything is touched: a wrong settings file ends the run here.
  const Result<config::SettingsFile> network = load_settings_file(path_list, startup->config, lists);
  if (!network) {
    screen.fill(1, kMessageRow, screen::kColumns, kMessageRow, ' ', kMessageAttr);
    screen.write_centred(kMessageRow, kMessageAttr, network.error());
    screen.beep();
    screen.flush();
    result.exit_code = kExitSettings;
    result.startup_message = network.error();
    result.startup_detail = network.error();
    return result;
  }
  apply_drives(*network);
  exchange::RunSettings settings;
  settings.config = startup->config;
  fill_run_settings(*network, startup->forum_file, settings);
  settings.stop_requested = &StopSignals::requested;
  // For the benchmark only, to measure what flushing costs: a run without it
  // is not safe against a power cut.
  settings.sync_to_disk = std::getenv("ONDRIX_BENCH_NO_SYNC") == nullptr;
  settings.paths = std::make_shared<platform::PathCache>();
  settings.pool = std::make_shared<exchange::WorkerPool>(exchange::kPoolThreads);
  std::optional<RunLog> log;
  if (!network->log_file.empty()) log.emplace(progress, network->log_file);
  exchange::TransferProgress& reports = log ? static_cast<exchange::TransferProgress&>(*log) : progress;
  // The forum file's bytes serve only SET's save: an exchange pass does not
  // carry them (a board of 1,000 forums has 1.3 MB of them).
  std::vector<std::uint8_t> as_read = std::move(startup->forum_file_as_read);
  if (startup->command_word != "SET") std::vector<std::uint8_t>().swap(as_read);
  ExchangeSteps steps(screen, settings, reports, startup->forum_file, std::move(as_read));
  // Asked to stop while the editor waited for a key, it ends as by Quit.
  result.outcome = run_command(screen, startup->command_word, lists, current, steps);
  if (log) {
    for (const std::string& e : result.outcome.errors) log->line(e);
    if (!log->written()) result.log_failure = log->written().error();
  }
  lists.clear();
  shut_down(screen, result.outcome.work_done);
  result.help_shown = !result.outcome.work_done;
  result.exit_code = result.outcome.failed_forums > 0 ? kExitForumFailed : 0;
  return result;
}

int run_program(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A reader that goes away (`ondrix IN | head -1`) must not kill a run
  // halfway through a forum; the lost lines are its own business.
  std::signal(SIGPIPE, SIG_IGN);
  if (args.size() == 1 && args.front() == "--version") {
    out << "ondrix " ONDRIX_VERSION "\n";
    out.flush();
    return out ? 0 : kExitUnexpected;  // the version could not be written
  }
  // The help needs no board, and as plain text it reads the same anywhere.
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    out << editor::switch_help_text();
    out.flush();
    return out ? 0 : kExitUnexpected;
  }
  ignore_file_size_signal();
  const StopSignals stop_signals;
  const std::string first = args.empty() ? std::string() : args.front();
  const char* path_env = std::getenv("PATH");
  const std::string path_list = path_env ? path_env : "";
  // Plain text even on a terminal: a report to read, scroll back and keep.
  if (platform::ascii::upper_case(first) == "CHECK") {
    try {
      return run_check(args, path_list, out, err);
    } catch (const std::exception& e) {
      err << "ondrix: " << terminal_safe(e.what()) << '\n';
      return kExitUnexpected;
    }
  }

  std::unique_ptr<screen::TerminalBackend> terminal;
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    auto opened = screen::TerminalBackend::open();
    if (opened) {
      terminal = std::move(*opened);
      terminal->stop_on(StopSignals::wake_fd());
    } else {
      err << "ondrix: cannot use the terminal (" << terminal_safe(opened.error())
          << "); running without the full screen\n";
    }
  }
  const bool editing = platform::ascii::upper_case(first) == "SET";
  if (!terminal && editing) {
    err << "ondrix: SET needs a terminal\n";
    return kExitNeedsTerminal;
  }

  try {
    if (terminal) {
      SessionResult result;
      std::vector<std::string> problems;
      {
        screen::Screen screen(*terminal);
        exchange::TransferWindow window(screen);
        ProblemTee tee(window);
        result = run_session(screen, first, path_list, tee);
        problems = tee.problems();
        if (!result.startup_message.empty()) {
          // The message stays on the page; the prompt comes back below it.
          screen.set_cursor(1, 24);
          screen.flush();
        }
      }
      // On a terminal too small for the page nothing of it was seen: what
      // would have stayed on it is printed as without a terminal.
      const bool page_hidden = terminal->page_hidden();
      const bool quit_unseen = terminal->quit_unseen();
      terminal.reset();  // the terminal is ours again before anything is printed
      note_unknown_word(err, first);
      if (quit_unseen)
        err << "ondrix: SET ended without saving; the terminal was smaller than 80x24, so the page was hidden\n";
      const bool message_printed = page_hidden && !result.startup_message.empty();
      if (message_printed) err << "ondrix: " << terminal_safe(result.startup_message) << '\n';
      if (!result.startup_detail.empty() && !(message_printed && result.startup_detail == result.startup_message))
        err << "ondrix: " << terminal_safe(result.startup_detail) << '\n';
      print_startup_hint(err, result);
      print_errors(err, problems, result.outcome);
      if (!result.log_failure.empty()) err << "ondrix: " << terminal_safe(result.log_failure) << '\n';
      if (page_hidden && result.help_shown) {
        out << editor::switch_help_text();
        out.flush();
      }
      return stopped_exit_code(err, result.exit_code, editing);
    }

    screen::MemoryBackend nothing_shown;
    screen::Screen screen(nothing_shown);
    BatchLog log(out, err);
    SessionResult result = run_session(screen, first, path_list, log);
    note_unknown_word(err, first);
    if (!result.startup_message.empty()) {
      err << "ondrix: " << terminal_safe(result.startup_message) << '\n';
      if (!result.startup_detail.empty() && result.startup_detail != result.startup_message)
        err << "ondrix: " << terminal_safe(result.startup_detail) << '\n';
      print_startup_hint(err, result);
    }
    print_errors(err, {}, result.outcome);
    if (!result.log_failure.empty()) err << "ondrix: " << terminal_safe(result.log_failure) << '\n';
    if (result.help_shown) out << editor::switch_help_text();
    out.flush();
    return stopped_exit_code(err, result.exit_code, editing);
  } catch (const std::exception& e) {
    terminal.reset();
    err << "ondrix: " << terminal_safe(e.what()) << '\n';
    return kExitUnexpected;
  }
}

}  // namespace ondrix::app
