// The ATM: the ANSI picture "ATM.ANS" or the RIP machine, the header of every
// bank screen, the press effects of the picture's keys and buttons, and the
// single-key read of the bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TimeBankState;

constexpr char kAtmPictureFile[] = "ATM.ANS";
// The project's version, the one every screen and --version shows.
constexpr char kDoorVersion[] = "Kelvaro Version " KELVARO_VERSION;

// The panel of the ANSI picture, where the bank writes its texts.
constexpr int kPanelLeft = 46;
constexpr int kPanelRight = 73;
constexpr int kPanelTop = 4;
constexpr int kPanelBottom = 16;

// The RIP text window over the machine's panel, in text cells.
constexpr int kRipWindowLeft = 47;
constexpr int kRipWindowTop = 6;
constexpr int kRipWindowRight = 82;
constexpr int kRipWindowBottom = 22;

enum MenuButton { withdrawButton = 1, depositButton = 2, quitButton = 3 };

struct KeypadKey {
  int column;
  int row;
};
// Top-left cell of each digit's key face in the picture, by digit.
constexpr KeypadKey kKeypadKeys[10] = {{14, 12}, {6, 6},  {14, 6}, {21, 6},  {6, 8},
                                       {14, 8},  {21, 8}, {6, 10}, {14, 10}, {21, 10}};

struct ButtonFace {
  int row;
  int faceColor;
  const char* faceText;  // 12 cells, drawn from column 30
  char hotLetter;
};
constexpr int kButtonColumn = 30;
// The picture's buttons by MenuButton number (index 0 unused).
constexpr ButtonFace kButtonFaces[4] = {
    {0, 0, "", 0}, {7, 4, "  Withdraw  ", 'W'}, {9, 4, "  Deposit   ", 'D'}, {11, 5, "    Quit    ", 'Q'}};

// ripGetKey in RIP mode, getKey otherwise.
uint8_t menuKey(const TimeBankState& bank);

void showAnsiAtm(const TimeBankState& bank);
void showRipAtm();
// The last column a bank text may reach: the panel's right edge on the ANSI
// picture, the text window's in RIP mode.
int panelLastColumn(const TimeBankState& bank);
// Sends, as sendText does, what of `text` fits between the cursor and
// panelLastColumn(): a long name never runs over the picture's frame.
void sendTextInPanel(const TimeBankState& bank, const std::string& text);
// The cells from `column` to panelLastColumn(): the width of an entry field.
size_t panelRoomFrom(const TimeBankState& bank, int column);

// Clears the panel and draws "Welcome, " and the account header.
void drawWelcome(const TimeBankState& bank);
// Clears the panel below the header.
void clearInfoArea(const TimeBankState& bank);
// The pressed-in look of a key or button for a moment (ANSI picture only).
void pressKeypadKey(const TimeBankState& bank, int digit);
void pressMenuButton(const TimeBankState& bank, int number);
