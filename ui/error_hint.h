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

// Shows the message of "code" from the table and waits 15 seconds or a key;
// code 0 shows the last message again.
void ErrorHint(int code);

// Sources of the variable parts (the serial port's last error text, the PBX's
// last answer line). They live in the PBX layer, which sets them at start-up.
void SetIoErrorTextSource(std::string (*source)());
void SetReceivedLineSource(std::string (*source)());

// Asks a yes/no question (CP437) in its own window; true for yes.
bool AskYesNo(bool beep, std::string_view question);
// The two buttons on the current line of an open window: 'J', 'Y', 'N' or kEsc.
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
