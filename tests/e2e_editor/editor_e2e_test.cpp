// `ondrix set` in a real terminal emulator: keys in, ONDRIX.DAT out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/forum_record.h"
#include "pty/pty_session.h"
#include "testing/fixed_bytes.h"
#include "testing/forum_file_bytes.h"
#include "testing/temp_dir.h"

namespace {

using ondrix::config::ForumRecord;
using ondrix::pty::PtyOptions;
using ondrix::pty::PtySession;
using ondrix::testing::forum_file_bytes;
using ondrix::testing::read_bytes;
using ondrix::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Held as the form shows them (proper-case name, upper-case file and paths),
// so an edit that changes one number changes nothing else.
ForumRecord forum(const std::string& name, std::uint16_t net) {
  ForumRecord r;
  r.set_area_name(name);
  r.set_msg_file_name(upper(name) + ".MSG");
  r.set_host_path("C:\\QBOX\\");
  r.set_fido_path("C:\\FIDO\\" + upper(name) + "\\");
  r.set_origin_line("The " + name + " board");
  r.set_orig_net(net);
  r.set_orig_node(1);
  r.set_dest_net(net);
  r.set_dest_node(2);
  return r;
}

// The records of a file, one line each, for failure messages.
std::string describe(const Bytes& bytes) {
  std::string out = std::to_string(bytes.size()) + " bytes\n";
  for (std::size_t at = 0; at + ForumRecord::kSize <= bytes.size(); at += ForumRecord::kSize) {
    ForumRecord r = ondrix::testing::from_bytes<ForumRecord>(bytes, at);
    out += r.area_name() + " | " + r.msg_file_name() + " | " + r.host_path() + " | " + r.fido_path() + " | " +
           r.origin_line() + " | " + std::to_string(r.orig_net()) + "/" + std::to_string(r.orig_node()) + " > " +
           std::to_string(r.dest_net()) + "/" + std::to_string(r.dest_node()) + " | " +
           std::to_string(r.delete_imported_byte()) + "\n";
  }
  return out;
}

// A board directory holding ONDRIX.CFG and ONDRIX.DAT with forums Alpha, Beta, Gamma.
struct Board {
  TempDir bin;
  TempDir dir;
  std::string program = bin / "ondrix";
  Bytes original = forum_file_bytes({forum("Alpha", 100), forum("Beta", 200), forum("Gamma", 300)});

  Board() {
    // The build tree may not be reachable by the unprivileged user: run a copy.
    std::filesystem::copy_file(ONDRIX_BINARY, program);
    EXPECT_EQ(::chmod(bin.path().c_str(), 0755), 0);
    EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
    dir.write("ONDRIX.CFG", "Ondrix\r\nThe Sysop\r\n2\r\n");
    dir.write("ONDRIX.DAT", original);
    EXPECT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(::chmod((dir / "ONDRIX.DAT").c_str(), 0666), 0);
    EXPECT_EQ(::chmod((dir / "ONDRIX.CFG").c_str(), 0644), 0);
  }

  PtyOptions options() const {
    PtyOptions o;
    o.argv = {program, "set"};
    o.cwd = dir.path();
    o.env = {{"PATH", "/nonexistent"}, {"TERM", "xterm-256color"}};
    o.unprivileged = true;
    return o;
  }
  Bytes dat() const { return read_bytes(dir / "ONDRIX.DAT"); }
};

// Waits for a text, failing the test with the screen when it never comes.
void expect_screen(PtySession& s, std::string_view text) {
  ASSERT_TRUE(s.wait_for_text(text)) << "waiting for \"" << text << "\"\n" << s.screen_dump();
}

// The cell where an ASCII text starts on the emulator's screen, {0, 0} when absent.
std::pair<int, int> find_cell(const PtySession& s, std::string_view text) {
  for (int row = 1; row <= s.rows(); ++row)
    for (int col = 1; col + static_cast<int>(text.size()) - 1 <= s.cols(); ++col) {
      bool all = true;
      for (std::size_t i = 0; all && i < text.size(); ++i)
        all = s.cell(col + static_cast<int>(i), row).ch == static_cast<char32_t>(text[i]);
      if (all) return {col, row};
    }
  return {0, 0};
}

// Starts the editor and gets past the key wait of start-up to the menu.
void open_menu(PtySession& s) {
  expect_screen(s, "Press any key to continue...");
  s.send(" ");
  expect_screen(s, "Add a Forum");
}

// Adds a forum by typing its fields, edits Alpha, deletes Beta. The list is
// then Gamma, the new forum, Alpha (edited forums move to the end).
void add_edit_delete(PtySession& s) {
  s.send_alt('a');
  expect_screen(s, "Input New Area");
  s.send("new.echo");
  s.send_tab();
  s.send("new.msg");
  s.send_tab();
  s.send("Hello from Ondrix");
  s.send_tab();
  s.send("c:\\qbox");
  s.send_tab();
  s.send("c:\\fido\\new\\");
  s.send_tab();
  s.send(" ");  // Delete Imported msgs on
  s.send_tab();
  s.send("250");  // Origin Net: the 0 shown stays a leading zero
  s.send_tab();
  s.send("9");
  s.send_alt('e');
  s.send_backspace();
  s.send("251");
  s.send_f(10);
  expect_screen(s, "Add a Forum");

  s.send_alt('e');
  expect_screen(s, "Select Forum to Edit");
  expect_screen(s, "New.echo");
  s.send(" ");  // tag Alpha, the first entry
  s.send_f(10);
  expect_screen(s, "Edit a Forum");
  s.send_alt('i');
  s.send("7");  // Origin Node 1 -> 17
  s.send_f(10);
  expect_screen(s, "Add a Forum");

  s.send_alt('d');
  expect_screen(s, "Select Forum to Delete");
  s.send(" ");  // Beta is first now
  s.send_f(10);
  expect_screen(s, "Add a Forum");
}

Bytes expected_after_session() {
  ForumRecord added;
  added.set_area_name("New.echo");
  added.set_msg_file_name("NEW.MSG");
  added.set_origin_line("Hello from Ondrix");
  added.set_host_path("C:\\QBOX\\");
  added.set_fido_path("C:\\FIDO\\NEW\\");
  added.set_delete_imported_byte(1);
  added.set_orig_net(250);
  added.set_orig_node(9);
  added.set_dest_net(251);
  ForumRecord alpha = forum("Alpha", 100);
  alpha.set_orig_node(17);
  return forum_file_bytes({forum("Gamma", 300), added, alpha});
}

TEST(EditorSession, AddEditDeleteThenExitWritesTheRecords) {
  Board board;
  PtySession s(board.options());
  open_menu(s);
  add_edit_delete(s);
  s.send_alt('x');
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  Bytes saved = board.dat();
  EXPECT_TRUE(saved == expected_after_session()) << describe(saved) << "expected\n" << describe(expected_after_session());
}

TEST(EditorSession, TheSameSessionEndedWithQuitLeavesTheFile) {
  Board board;
  PtySession s(board.options());
  open_menu(s);
  add_edit_delete(s);
  s.send_alt('q');
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(board.dat() == board.original) << describe(board.dat());
}

TEST(EditorSession, TheMouseChoosesTagsAndSaves) {
  Board board;
  PtySession s(board.options());
  open_menu(s);
  auto [del_col, del_row] = find_cell(s, "Delete a Forum");
  ASSERT_GT(del_row, 0) << s.screen_dump();
  s.click(del_col + 2, del_row);
  expect_screen(s, "Select Forum to Delete");
  auto [beta_col, beta_row] = find_cell(s, "Beta");
  ASSERT_GT(beta_row, 0) << s.screen_dump();
  s.click(beta_col, beta_row);  // tags it: the mark shows two columns to the left
  ASSERT_TRUE(s.wait_for_text("\u221A Beta")) << s.screen_dump();  // 251, the check mark
  s.send_f(10);
  expect_screen(s, "Add a Forum");
  auto [exit_col, exit_row] = find_cell(s, "Exit (Save chages)");
  ASSERT_GT(exit_row, 0) << s.screen_dump();
  s.click(exit_col, exit_row);
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  Bytes saved = board.dat();
  Bytes expected = forum_file_bytes({forum("Alpha", 100), forum("Gamma", 300)});
  EXPECT_TRUE(saved == expected) << describe(saved);
}

TEST(EditorSession, ASaveIntoAReadOnlyDirectoryShowsTheBoxAndKeepsTheFile) {
  Board board;
  ASSERT_EQ(::chmod(board.dir.path().c_str(), 0555), 0);
  PtySession s(board.options());
  open_menu(s);
  s.send_alt('d');
  expect_screen(s, "Select Forum to Delete");
  s.send_alt('t');
  s.send_f(10);
  expect_screen(s, "Add a Forum");
  s.send_alt('x');
  expect_screen(s, "Save Failed");
  expect_screen(s, "ONDRIX.DAT was left as it was.");
  s.send_enter();
  expect_screen(s, "Quit (Loose chages)");
  s.send_alt('q');
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  ::chmod(board.dir.path().c_str(), 0755);
  EXPECT_TRUE(board.dat() == board.original) << describe(board.dat());
}

}  // namespace
