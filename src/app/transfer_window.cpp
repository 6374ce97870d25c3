#include "app/transfer_window.h"

#include <algorithm>
#include <string>

#include "screen/colours.h"
#include "ondrix_version.h"

namespace ondrix::exchange {
namespace {

using screen::Colour;

constexpr int kFromRow = 1;
constexpr int kToRow = 2;
constexpr int kSubjectRow = 3;
constexpr int kStatusRow = 5;
constexpr int kNumberRow = 7;
constexpr int kCounterRow = 9;
constexpr int kBarRow = 10;
constexpr int kCreditRow = 12;

constexpr int kBarFirstColumn = 3;
constexpr std::uint64_t kBarCells = 34;
constexpr std::uint8_t kShade = 178;

constexpr std::uint8_t kNames = Colour::LightBlue;
constexpr std::uint8_t kScanning = Colour::LightMagenta;
constexpr std::uint8_t kWorking = Colour::Green;
constexpr std::uint8_t kCounter = Colour::Yellow;
constexpr std::uint8_t kTrack = Colour::White;
constexpr std::uint8_t kDone = Colour::Yellow;
constexpr std::uint8_t kCredit = Colour::LightRed;
constexpr std::uint8_t kFailure = Colour::LightRed;

constexpr std::string_view kCreditText = "Ondrix " ONDRIX_SHORT_VERSION " - Quillbox echomail";

// Cells done of a bar whose full length is `total` steps, from the exact
// fraction done / total (no rounding up before the last step).
std::uint64_t cells_done(std::uint64_t done, std::uint64_t total) {
  if (total == 0) total = 1;
  return done * kBarCells / total;
}

}  // namespace

TransferWindow::TransferWindow(screen::Screen& screen) : screen_(screen) {}

TransferWindow::~TransferWindow() = default;

void TransferWindow::begin(TransferKind kind, std::string_view area_name) {
  window_.reset();
  kind_ = kind;
  area_ = area_name;
  screen::WindowSpec spec;
  spec.x1 = 20;
  spec.y1 = 7;
  spec.x2 = 60;
  spec.y2 = 23;
  spec.border = screen::BorderStyle::Double;
  spec.title = " Area : " + std::string(area_name) + " ";
  spec.colours = {Colour::White, Colour::LightBlue, Colour::LightRed, Colour::Yellow};
  spec.close_mark = true;
  spec.shadow = true;
  window_ = std::make_unique<screen::Window>(screen_, std::move(spec));
  window_->draw();

  window_->write(1, kFromRow, kNames, " From      : ");
  window_->write(1, kToRow, kNames, " To        : ");
  window_->write(1, kSubjectRow, kNames, " Subj      : ");
  write_row(kStatusRow, kScanning, " Status    : Scanning...");
  window_->write(1, kNumberRow, kScanning,
                 kind == TransferKind::Export ? " FIDO Msg #:            " : " Msg #     :            ");
  window_->write(kBarFirstColumn, kBarRow, kTrack, std::string(kBarCells, static_cast<char>(kShade)));
  window_->write_centred(kCreditRow, kCredit, kCreditText);
  show();
}

void TransferWindow::show() { unseen_ = !screen_.refresh(); }

void TransferWindow::waiting() { show(); }

void TransferWindow::write_row(int row, std::uint8_t attr, std::string_view text) {
  // Blanks after the text wipe whatever a longer earlier text left on the row.
  std::string line(text);
  if (line.size() < static_cast<std::size_t>(window_->width()))
    line.resize(static_cast<std::size_t>(window_->width()), ' ');
  window_->write(1, row, attr, line);
}

void TransferWindow::write_names(std::string_view from, std::string_view to, std::string_view subject) {
  write_row(kFromRow, kNames, " From      : " + std::string(from));
  write_row(kToRow, kNames, " To        : " + std::string(to));
  write_row(kSubjectRow, kNames, " Subj      : " + std::string(subject));
}

void TransferWindow::write_counter(std::int64_t number, std::int64_t of) {
  write_row(kCounterRow, kCounter, "");
  window_->write_centred(kCounterRow, kCounter, std::to_string(number) + " of " + std::to_string(of));
}

void TransferWindow::write_bar(std::uint64_t cells) {
  // Past the full track the cells run on to the interior's right edge.
  const std::uint64_t room = static_cast<std::uint64_t>(window_->width() - kBarFirstColumn + 1);
  cells = std::min(cells, room);
  if (cells == 0) return;
  window_->write(kBarFirstColumn, kBarRow, kDone, std::string(cells, static_cast<char>(kShade)));
}

void TransferWindow::importing(const ImportItem& item) {
  if (!window_) return;
  write_names(item.from, item.to, item.subject);
  write_row(kStatusRow, kWorking, " Status    : Importing...  ");
  write_number(" Msg #     : ", item.host_number);
  write_counter(item.file_number, item.last_file);
  write_bar(cells_done(item.done, item.total));
  show();
}

void TransferWindow::scanning(const ExportItem& item) {
  if (!window_) return;
  write_names(item.from, item.to, item.subject);
  write_row(kStatusRow, kScanning, " Status    : Scanning...");
  write_counter(item.shown_number, item.high_number);
  write_bar(cells_done(item.headers_read, item.progress_total));
  show();
}

void TransferWindow::exporting(std::uint32_t file_number) {
  if (!window_) return;
  write_row(kStatusRow, kWorking, " Status    : Exporting    ");
  write_number(" FIDO Msg #: ", file_number);
  show();
}

void TransferWindow::write_number(std::string_view label, std::uint64_t number) {
  std::string line(label);
  line += std::to_string(number);
  // As wide as the opening label and its twelve blanks, so a shorter number
  // never leaves digits of a longer one behind.
  if (line.size() < label.size() + 12) line.resize(label.size() + 12, ' ');
  window_->write(1, kNumberRow, kWorking, line);
}

void TransferWindow::problem(std::string_view message) {
  if (!window_) return;
  // The title already names the forum; the row has room only for the rest.
  const std::string forum = "Forum " + area_ + ": ";
  if (message.substr(0, forum.size()) == forum) message.remove_prefix(forum.size());
  write_row(kStatusRow, kFailure, " Status    : Failed: " + std::string(message));
  // Listed again on standard error at the end; here it waits for its frame.
  show();
}

void TransferWindow::end(const ForumTally&) {
  if (!window_) return;
  // A forum quicker than a frame is still seen once, as it ended.
  if (unseen_) screen_.hold_for_next_frame();
  window_.reset();
  screen_.refresh();
}

}  // namespace ondrix::exchange
