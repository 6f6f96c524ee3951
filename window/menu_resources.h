#pragma once
// The two menu resources of the module's window, 137 (English) and 974 (Chinese). Both are
// a copy of the host's main-menu bar: the host builds its own menu from the same tables, and
// the module's document template hands one of them to the host for the module's window.
// The tables are plain data; the host turns them into widgets.

#include <string>
#include <vector>

namespace zor {

inline constexpr int englishMenuResource = 137;
inline constexpr int chineseMenuResource = 974;

// One entry of a menu: a command (command > 0), a popup (items), or a separator (neither).
// Texts carry their "&" mnemonic and, after a tab, the accelerator they show ("\tCtrl+N").
struct MenuEntry {
  std::string text;
  int command = 0;
  std::vector<MenuEntry> items;

  bool isCommand() const { return command > 0; }
  bool isPopup() const { return command == 0 && !items.empty(); }
  bool isSeparator() const { return command == 0 && items.empty(); }
};

// The top-level entries of menu resource 137 or 974; nullptr for any other number.
const std::vector<MenuEntry>* menuResource(int resource);

// The resource of a language: 137 when englishUi is nonzero, else 974.
inline int menuResourceFor(int englishUi) {
  return englishUi != 0 ? englishMenuResource : chineseMenuResource;
}

// Command numbers that the host or the module's windows handle themselves.
namespace command {
inline constexpr int fileNew = 57600;
inline constexpr int openTest = 57601;
inline constexpr int printSetup = 57606;
inline constexpr int print = 57607;
inline constexpr int printPreview = 57609;
inline constexpr int exitHost = 57665;
inline constexpr int windowArrangeIcons = 57649;
inline constexpr int windowCascade = 57650;
inline constexpr int windowTile = 57651;
inline constexpr int about = 57664;
inline constexpr int helpTopics = 57667;
inline constexpr int contextHelp = 57669;
inline constexpr int help = 57670;
inline constexpr int viewToolbar = 59392;
inline constexpr int viewStatusBar = 59393;
inline constexpr int saveToBridgeDatabase = 32772;
inline constexpr int copyPicture = 33993;
inline constexpr int savePicture = 33994;
inline constexpr int autoAndOptimization = 39999;  // opens the module's window
inline constexpr int stabilizationDiagram = 32976;  // the compare pane's stabilization page
inline constexpr int modalResultList = 32985;       // the mode table
inline constexpr int editResult = 40000;            // the mode table
inline constexpr int macMatrix = 32800;             // the MAC matrix of the test's modes
inline constexpr int animation = 32790;             // the mode-shape animation
}  // namespace command

}  // namespace zor
