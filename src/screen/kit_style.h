#pragma once
#include <cstdint>

#include "screen/input_event.h"
#include "screen/screen.h"

namespace ondrix::screen::kit {

// The look of every menu, form, pick list and message box, picked once here
// so the whole program has one style.

// Menus
constexpr std::uint8_t kMenuFrame = 0x1F;
constexpr std::uint8_t kMenuTitle = 0x1E;
constexpr std::uint8_t kMenuItem = 0x1F;
constexpr std::uint8_t kMenuHot = 0x1E;
constexpr std::uint8_t kMenuBar = 0x71;     // the highlighted item
constexpr std::uint8_t kMenuBarHot = 0x74;
constexpr BorderStyle kMenuBorder = BorderStyle::Double;

// Forms
constexpr std::uint8_t kFormFrame = 0x7F;
constexpr std::uint8_t kFormInterior = 0x70;
constexpr std::uint8_t kFormTitle = 0x7F;
constexpr std::uint8_t kLabel = 0x70;
constexpr std::uint8_t kLabelHot = 0x74;
constexpr std::uint8_t kField = 0x1F;
constexpr std::uint8_t kFieldFocused = 0x3F;
constexpr std::uint8_t kCheck = 0x70;
constexpr std::uint8_t kCheckFocused = 0x3F;
constexpr std::uint8_t kButton = 0x2F;
constexpr std::uint8_t kButtonHot = 0x2E;
constexpr std::uint8_t kButtonFocused = 0x3F;
constexpr std::uint8_t kButtonFocusedHot = 0x3E;
constexpr std::uint8_t kCloseMark = 0x7E;

// Message boxes
constexpr std::uint8_t kBoxFrame = 0x4F;
constexpr std::uint8_t kBoxText = 0x4F;
constexpr std::uint8_t kBoxTitle = 0x4E;

// Pick lists
constexpr std::uint8_t kPickFrame = 0x1F;
constexpr std::uint8_t kPickTitle = 0x1E;
constexpr std::uint8_t kPickEntry = 0x1B;
constexpr std::uint8_t kPickTagged = 0x1E;
constexpr std::uint8_t kPickBar = 0x71;
constexpr std::uint8_t kPickBarTagged = 0x74;
constexpr std::uint8_t kTagMark = 251;  // a check mark in code page 437

// Sizes
constexpr int kMenuPadding = 1;  // blanks either side of a menu item

// Keys
constexpr char kTagAllLetter = 'T';    // Alt+T in a pick list
constexpr char kUntagAllLetter = 'U';  // Alt+U
constexpr Key kConfirmKey = Key::F10;  // ends a pick list or a form as done
constexpr Key kHelpKey = Key::F1;

}  // namespace ondrix::screen::kit
