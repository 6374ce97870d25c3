// screenshots <demo board> <output dir> <font.psf[.gz]> [fallback fonts...]:
// drives the real screens of ondrix on a copy of the demo board, in memory,
// and writes the pages a sysop sees as PNG files.
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/transfer_window.h"
#include "page_image.h"
#include "psf_font.h"
#include "screen/screen.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrix;
using screen::InputEvent;
using screen::Key;

class Camera {
 public:
  Camera(tools::PsfFont font, fs::path out) : font_(std::move(font)), out_(std::move(out)) {}
  void shoot(const std::string& name, const screen::CellBuffer& page) {
    const fs::path file = out_ / (name + ".png");
    tools::write_png(tools::render_page(page, font_), file.string());
    std::cout << file.string() << '\n';
    taken_.push_back(name);
  }
  const std::vector<std::string>& taken() const { return taken_; }

 private:
  tools::PsfFont font_;
  fs::path out_;
  std::vector<std::string> taken_;
};

// The keys a sysop presses; before some of them the page is photographed.
struct Step {
  std::optional<std::string> shot;
  InputEvent event;
};

class ScriptedBackend : public screen::Backend {
 public:
  ScriptedBackend(Camera& camera, std::deque<Step> script) : camera_(camera), script_(std::move(script)) {}
  bool colour() const override { return true; }
  void present(const screen::CellBuffer& cells, const screen::CursorState&) override { shown_ = cells; }
  InputEvent read_event() override {
    if (script_.empty()) throw std::runtime_error("the screens asked for more keys than the script has");
    Step s = script_.front();
    script_.pop_front();
    if (s.shot) camera_.shoot(*s.shot, shown_);
    return s.event;
  }
  void tone(int, int) override {}
  const screen::CellBuffer& shown() const { return shown_; }
  bool done() const { return script_.empty(); }

 private:
  Camera& camera_;
  std::deque<Step> script_;
  screen::CellBuffer shown_;
};

// Photographs the main screen while the second forum's import is under way:
// one forum done, one to go, the transfer window open.
class MidRun : public exchange::TransferProgress {
 public:
  MidRun(exchange::TransferProgress& inner, screen::Screen& screen, ScriptedBackend& backend, Camera& camera,
         std::string area)
      : inner_(inner), screen_(screen), backend_(backend), camera_(camera), area_(std::move(area)) {}
  void begin(exchange::TransferKind kind, std::string_view area) override {
    current_ = kind == exchange::TransferKind::Import ? std::string(area) : std::string();
    inner_.begin(kind, area);
  }
  void importing(const exchange::ImportItem& item) override {
    inner_.importing(item);
    if (current_ == area_ && !taken_) {
      screen_.flush();
      camera_.shoot("main-screen", backend_.shown());
      taken_ = true;
    }
  }
  void scanning(const exchange::ExportItem& item) override { inner_.scanning(item); }
  void exporting(std::uint32_t n) override { inner_.exporting(n); }
  void problem(std::string_view m) override { inner_.problem(m); }
  void end(const exchange::ForumTally& t) override { inner_.end(t); }

 private:
  exchange::TransferProgress& inner_;
  screen::Screen& screen_;
  ScriptedBackend& backend_;
  Camera& camera_;
  std::string area_, current_;
  bool taken_ = false;
};

// A fresh copy of the demo board to run in, removed afterwards.
class BoardCopy {
 public:
  explicit BoardCopy(const fs::path& demo) {
    char tmpl[] = "/tmp/ondrix-screens-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a scratch directory");
    dir_ = tmpl;
    fs::copy(demo, dir_, fs::copy_options::recursive);
    ::setenv("ONDRIX_DRIVE_C", dir_.c_str(), 1);
    fs::current_path(dir_);
  }
  ~BoardCopy() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(dir_, ec);
  }
  std::string dir() const { return dir_.string(); }

 private:
  fs::path dir_;
};

InputEvent key(Key k) { return InputEvent::of(k); }
Step snap(const std::string& name, InputEvent e) { return Step{name, e}; }
Step press(InputEvent e) { return Step{std::nullopt, e}; }

void session(const fs::path& demo, Camera& camera, const std::string& word, std::deque<Step> script,
             const std::string& mid_run_area = "") {
  BoardCopy board(demo);
  ScriptedBackend backend(camera, std::move(script));
  screen::Screen screen(backend);
  exchange::TransferWindow window(screen);
  MidRun progress(window, screen, backend, camera, mid_run_area);
  const app::SessionResult r = app::run_session(screen, word, board.dir(), progress);
  if (r.exit_code != 0) throw std::runtime_error("ondrix " + word + " ended with exit code " + std::to_string(r.exit_code) + " " + r.startup_message);
  if (!backend.done()) throw std::runtime_error("ondrix " + word + " ended before its script did");
  if (r.help_shown) {
    screen.flush();
    camera.shoot("help-screen", backend.shown());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: screenshots <demo board> <output dir> <font.psf[.gz]> [fallback fonts...]\n";
    return 2;
  }
  try {
    const fs::path demo = fs::absolute(argv[1]);
    const fs::path out = fs::absolute(argv[2]);
    fs::create_directories(out);
    tools::PsfFont font = tools::PsfFont::load(argv[3]);
    for (int i = 4; i < argc; ++i) font.fill_from(tools::PsfFont::load(argv[i]));
    Camera camera(std::move(font), out);

    // SET: the title while it waits for a key, the menu, a form with its
    // help, the pick list with two forums tagged; then Quit.
    session(demo, camera, "SET",
            {snap("title", key(Key::Enter)), snap("set-menu", InputEvent::alt('A')), press(key(Key::Tab)),
             press(key(Key::Tab)), press(key(Key::F1)), snap("forum-form-help", key(Key::Enter)),
             press(key(Key::Esc)), press(InputEvent::alt('E')), press(InputEvent::character(' ')),
             press(key(Key::Down)), press(key(Key::Down)), press(InputEvent::character(' ')),
             snap("pick-list", key(Key::Esc)), press(InputEvent::alt('Q'))});
    // BOTH: the main screen in the middle of the run.
    session(demo, camera, "BOTH", {}, "PASCAL");
    // No word: the switch help.
    session(demo, camera, "", {});
    if (camera.taken().size() != 6) throw std::runtime_error("not every screen was photographed");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "screenshots: " << e.what() << '\n';
    return 1;
  }
}
