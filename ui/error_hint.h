// The error hint box with its message table, the yes/no dialogs, and the
// reaction to an exhausted heap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keys.h"

namespace ui {

// Code of the last hint shown normally (0 before any).
int LastErrorCode();
// Variable part of the last message that had one.
const std::string& ErrorDetail();

// Shows the message of "code" from the table in the box "Fehler - Hinweis"
// and waits 15 seconds or a key; code 0 shows the last message again under
// "Fehler - Wiederholung" with the variable part it had then. A code missing
// from the table shows [50] with the code. Beeps first when Ui().sound is on.
// The screen is restored before it returns.
void ErrorHint(int code);
// The codes of the message table, ascending (0, the repeat, is not among them).
std::vector<int> ErrorHintCodes();

// Sources of the variable parts (the serial port's last error text, the PBX's
// last answer line), both CP437. They live in the PBX layer, which sets them at
// start-up; nullptr (the default) gives an empty text.
void SetIoErrorTextSource(std::string (*source)());
void SetReceivedLineSource(std::string (*source)());

// Asks a yes/no question (CP437, cut to 60 characters) in the query box
// ">> Abfrage <<"; BeepHigh first when "beep" is set. Only J, Y, N or a left
// click on one of the two buttons answers (Esc and the right button do not);
// true for yes. The screen is restored before it returns.
bool AskYesNo(bool beep, std::string_view question);
// Starts a new line in the open window and puts the two buttons centred on it;
// returns 'J', 'Y', 'N' or kEsc (also for the right button; a left click on a
// button gives 'J' or 'N'), after a further new line.
Key InlineYesNo();

// Allocation through the heap-error handler: a request that cannot be met shows
// hint 270 and yields nullptr; a request of 0 bytes yields nullptr silently.
void* HeapAlloc(size_t bytes);
void HeapFree(void* block);
// Test hook: at most "bytes" may be held through HeapAlloc (negative: no limit).
void SetHeapLimit(long long bytes);
long long HeapInUse();

// Codes of every hint shown since the last call, oldest first (for tests).
std::vector<int> TakeShownHints();
// Resets LastErrorCode, ErrorDetail and the hint log.
void ResetErrorHints();

}  // namespace ui
