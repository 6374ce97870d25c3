#include "app/program.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config/forum_record.h"
#include "app/transfer_window.h"
#include "screen/message_box.h"
#include "screen/page_origin.h"
#include "testing/forum_file_bytes.h"
#include "testing/recording_backend.h"
#include "testing/temp_dir.h"

namespace ondrix::app {
namespace {

using screen::InputEvent;
using screen::Key;
using testing::TempDir;

// Every page the session shows, checked as it is shown: a 24-row terminal
// leaves row 25 out, so it must hold nothing but fill and shadows, and the
// cursor must not stand there.
class RowCheckBackend : public screen::RecordingBackend {
 public:
  void present(const screen::CellBuffer& cells, const screen::CursorState& cursor) override {
    MemoryBackend::present(cells, cursor);
    pages.push_back(cells);
    EXPECT_TRUE(screen::row_is_backdrop(cells, screen::kRows))
        << "row 25 of page " << pages.size() << ": " << screen::row_of(cells, screen::kRows);
    EXPECT_TRUE(cursor.shape == screen::CursorShape::Hidden || cursor.row < screen::kRows) << "page " << pages.size();
  }
  // True when some page shown had `text` on it.
  bool showed(std::string_view text) const {
    for (const screen::CellBuffer& p : pages)
      if (screen::page_has(p, text)) return true;
    return false;
  }
  std::vector<screen::CellBuffer> pages;
};

// Every refresh is a frame, so no page drawn goes unchecked.
screen::Screen::Clock every_call_a_frame() {
  return [t = std::chrono::steady_clock::time_point{}]() mutable { return t += std::chrono::seconds(1); };
}

struct Board {
  TempDir dir;
  explicit Board(int forums, bool dat = true) {
    dir.write("ONDRIX.CFG", "x\r\nSam\r\n2\r\n");
    std::vector<config::ForumRecord> records;
    for (int i = 1; i <= forums; ++i) {
      config::ForumRecord r;
      std::string name = "F";
      name += std::to_string(i);
      r.set_area_name(name);
      r.set_msg_file_name(name);
      r.set_host_path(dir.path() + "/");
      r.set_fido_path(dir.path() + "/FIDO" + name + "/");
      dir.mkdir("FIDO" + name);
      records.push_back(r);
    }
    if (dat) dir.write("ONDRIX.DAT", testing::forum_file_bytes(records));
  }
  SessionResult run(RowCheckBackend& backend, std::string_view word, exchange::TransferProgress* progress = nullptr) {
    testing::ScopedCwd cwd(dir.path());
    screen::Screen screen(backend, every_call_a_frame());
    exchange::TransferWindow window(screen);
    return run_session(screen, word, "", progress ? *progress : window);
  }
};

// One stored message, for the transfer window to show.
std::string fido_message() {
  std::string m(190, '\0');
  m.replace(0, 9, "Al Sender");
  m.replace(36, 3, "All");
  m.replace(72, 5, "Hello");
  m.replace(144, 19, "01 Jan 24  12:00:00");
  m += "A short text.\r";
  m += '\0';
  return m;
}

// What a 24-row terminal leaves out loses nothing: every screen of a
// session (the title with its row-23 messages, the main screen and the
// panes, the transfer window, the menu, the form and its boxes, the pick
// lists with their key line, the help screen) keeps row 25 to backdrop.
TEST(Session, NoScreenPutsAnythingButBackdropOnRow25) {
  {
    SCOPED_TRACE("SET: menu, form, help pane, invalid number, pick lists");
    Board board(2);
    RowCheckBackend backend;
    const InputEvent tab = InputEvent::of(Key::Tab);
    backend.push({InputEvent::character(' '), InputEvent::alt('A'), InputEvent::of(Key::F1), InputEvent::of(Key::Enter)});
    for (int i = 0; i < 6; ++i) backend.push(tab);  // to Origin Net
    backend.type("99999");
    backend.push({tab, InputEvent::of(Key::Enter), InputEvent::of(Key::Esc)});
    backend.push({InputEvent::alt('E'), InputEvent::of(Key::Esc), InputEvent::alt('D'), InputEvent::of(Key::Esc),
                  InputEvent::alt('Q')});
    const SessionResult r = board.run(backend, "SET");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(backend.pending(), 0u);
    for (const char* seen : {"Press any key", "Add a Forum", "Input New Area", " Help ", "Invalid Input!",
                             "Select Forum to Edit", "Select Forum to Delete", "Press F10 when done"})
      EXPECT_TRUE(backend.showed(seen)) << seen;
  }
  {
    SCOPED_TRACE("IN: panes and the transfer window");
    Board board(20);
    board.dir.write("FIDOF1/2.MSG", fido_message());
    RowCheckBackend backend;
    const SessionResult r = board.run(backend, "IN");
    EXPECT_EQ(r.outcome.imported, 1u);
    for (const char* seen : {"To Go", "Completed", "Al Sender"}) EXPECT_TRUE(backend.showed(seen)) << seen;
  }
  {
    SCOPED_TRACE("the help screen");
    Board board(1);
    RowCheckBackend backend;
    EXPECT_TRUE(board.run(backend, "BOHT").help_shown);
    EXPECT_TRUE(backend.showed("Ondrix Help Screen"));
  }
  {
    SCOPED_TRACE("a start-up error on the title");
    Board board(1, false);
    RowCheckBackend backend;
    EXPECT_EQ(board.run(backend, "IN").exit_code, 2);
    EXPECT_TRUE(backend.showed("Cant't find ONDRIX.DAT"));
  }
  {
    SCOPED_TRACE("the tallest message box");
    RowCheckBackend backend;
    screen::Screen screen(backend, every_call_a_frame());
    screen::MessageBoxSpec box;
    box.title = " Not Saved ";
    box.lines.assign(40, " a long path, wrapped ");
    backend.push(InputEvent::of(Key::Enter));
    screen::show_message_box(screen, box);
    EXPECT_TRUE(backend.showed(" Not Saved "));
  }
}

// A stop asked at SET's key prompt ends the session there: no editor, no
// help, nothing saved, and the key after it is never read.
TEST(Session, AStopAtTheSetKeyPromptEndsWithoutWorkOrHelp) {
  Board board(1);
  const std::vector<std::uint8_t> before = testing::read_bytes(board.dir / "ONDRIX.DAT");
  RowCheckBackend backend;
  backend.push({InputEvent::of(Key::Stop), InputEvent::alt('X')});
  const SessionResult r = board.run(backend, "SET");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.help_shown);
  EXPECT_EQ(backend.pending(), 1u);
  EXPECT_FALSE(backend.showed("Add a Forum"));
  EXPECT_EQ(testing::read_bytes(board.dir / "ONDRIX.DAT"), before);
}

}  // namespace
}  // namespace ondrix::app
