/*
 * Lets the user edit one forum record in a form and shows help for the form's items. The record's
 * values are loaded into the form, the form runs, and the fields are copied back only when it ends
 * with OK; the two paths get their closing backslash in either case. The item numbers tie the
 * parts together: the order in which items are added, the help table and the reads after the run
 * must all agree with FormItem.
 */
#include "editor/forum_form.h"

#include "screen/form.h"
#include "screen/kit_style.h"
#include "screen/message_box.h"

namespace ondrix::editor {

namespace {

using screen::CaseRule;

// help_lines returns a reference, so its empty answer has to outlive the call.
const std::vector<std::string> kNoHelp;

// Indexed by item number, kFidoName (0) to kOptions (5): a new item among these needs its entry at
// the same position. The spaces inside the quotes are part of the layout, and the tests compare
// them exactly.
const std::vector<std::string> kHelp[] = {
    {" Fido Name : The proper  ", " Fidonet name of the echo. ", " This is the same name used ",
     " in your AREAS.BBS file."},
    {" Message File : The name ", " of the Quillbox message ", " file.  This is defined  ", " in the Quillbox config  ",
     " program under Forum     ", " setup."},
    {" Origin Line : This line ", " is appended to every ", " message exported from ", " your system.  50 Chars",
     " maximum."},
    {" Quillbox Path : The full ", " directory specification of ", " where the Quillbox message ", " are kept."},
    {" Fido Path : The full ", " directory specification ", " of where the Fido message ", " files are kept.  This ",
     " must be different for ", " each forum exported."},
    {" Delete Imported msgs : ", " Turning on this option ", " will cause all of the ", " Fido message files to be ",
     " deleted after they are ", " written to the Quillbox ", " message bases."},
};

}  // namespace

const std::vector<std::string>& help_lines(int item) {
  // Keeps the index inside the six entries: kOriginNet is 6, so the numbers and buttons get the
  // empty list.
  if (item >= kFidoName && item <= kOptions) return kHelp[item];
  return kNoHelp;
}

void show_help(screen::Screen& screen, int item) {
  // An empty pane would only say that nothing is said: none is opened.
  if (help_lines(item).empty()) return;
  screen::MessageBoxSpec box;
  box.title = " Help ";
  box.border = screen::BorderStyle::Single;
  box.lines.push_back("");
  for (const std::string& l : help_lines(item)) box.lines.push_back(l);
  box.lines.push_back("");
  screen::show_message_box(screen, box);
}

std::string with_backslash(std::string path) {
  // The empty test must come first, since back() on an empty string is undefined. "D:\ECHO"
  // becomes "D:\ECHO\", and a path that already ends so is unchanged.
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

bool edit_forum(screen::Screen& screen, config::ForumRecord& record, std::string_view title) {
  // The frame leaves 55 columns and 15 rows inside. Item positions count from the frame, so column
  // 15, row 1 is screen column 27, row 8.
  screen::Form form(screen, screen::WindowSpec{.x1 = 12, .y1 = 7, .x2 = 68, .y2 = 23,
                                               .border = screen::BorderStyle::Single,
                                               .title = std::string(title),
                                               .colours = {screen::kit::kFormFrame, screen::kit::kFormInterior,
                                                           screen::kit::kFormTitle, screen::kit::kCloseMark},
                                               .close_mark = true});
  // Each add call takes the next item number, so these calls must stay in FormItem order.
  form.add_text("Fido ~N~ame", 15, 1, 20, 20, CaseRule::Proper, record.area_name());
  form.add_text("~M~sg File", 15, 2, 12, 12, CaseRule::Upper, record.msg_file_name());
  // The field is 40 columns wide, which still fits the window from column 15, but takes 50
  // characters.
  form.add_text("O~r~igin Line", 15, 3, 40, 50, CaseRule::AsTyped, record.origin_line());
  form.add_text("Path to ~Q~BOX", 15, 4, 40, 50, CaseRule::Upper, record.host_path());
  form.add_text("Path to ~F~ido", 15, 5, 40, 50, CaseRule::Upper, record.fido_path());
  // Passes the byte itself, not a bool, so a loaded 2 is still 2 if the user leaves the box alone.
  form.add_check_group("Options", 14, 6, 40, 9, {{"~D~elete Imported msgs", 15, 7, record.delete_imported_byte()}});
  form.add_number("~O~rigin Net", 14, 10, 5, 0, 65535, record.orig_net());
  form.add_number("Or~i~gin Node", 14, 11, 5, 0, 65535, record.orig_node());
  form.add_number("D~e~stination Net", 48, 10, 5, 0, 65535, record.dest_net());
  form.add_number("De~s~tination Node", 48, 11, 5, 0, 65535, record.dest_node());
  // O is marked here and in Origin Net; Alt+O goes to Origin Net, and F10 also finishes the form.
  form.add_button("   ~O~K   ", 9, 13, screen::ButtonRole::Finish);
  form.add_button(" C~a~ncel ", 23, 13, screen::ButtonRole::Cancel);
  form.add_button("  ~H~elp  ", 37, 13, screen::ButtonRole::Help);
  form.add_caption(15, 0x4F, "Press TAB to move between fields");
  form.on_help([&screen](int item) { show_help(screen, item); });

  bool finished = form.run() == screen::FormEnd::Finished;
  // The form's texts have their case rules applied, so OK can change a name nobody touched:
  // "MY_ECHO" is stored as "My_echo".
  if (finished) {
    record.set_area_name(form.text(kFidoName));
    record.set_msg_file_name(form.text(kMsgFile));
    record.set_host_path(form.text(kPathToQbox));
    record.set_fido_path(form.text(kPathToFido));
    record.set_origin_line(form.text(kOriginLine));
    record.set_delete_imported_byte(form.check(kOptions));
    // The fields were added with the range 0 to 65535, so the casts lose nothing.
    record.set_orig_net(static_cast<std::uint16_t>(form.number(kOriginNet)));
    record.set_orig_node(static_cast<std::uint16_t>(form.number(kOriginNode)));
    record.set_dest_net(static_cast<std::uint16_t>(form.number(kDestinationNet)));
    record.set_dest_node(static_cast<std::uint16_t>(form.number(kDestinationNode)));
  }
  // The runs join directory and file name with nothing between.
  record.set_host_path(with_backslash(record.host_path()));
  // Has to follow the copying above, which would otherwise put back a path without its backslash.
  record.set_fido_path(with_backslash(record.fido_path()));
  return finished;
}

}  // namespace ondrix::editor
