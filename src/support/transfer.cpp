/*
 * Answers copy, transfer-check and password-check calls with a constant false and lets a move
 * return at once, without reading an argument or changing the door.
 */
#include "door/door.h"
#include "support/transfer.h"

// The empty braces value-initialise the bool result, which makes it false.
bool CopyFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view source, [[maybe_unused]] std::string_view destination) { return {}; }
void MoveFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view source, [[maybe_unused]] std::string_view destination) {  }
bool TransferCheck([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view fileName, [[maybe_unused]] std::string_view listName) { return {}; }
bool PasswordCheck([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view shownName, [[maybe_unused]] uint16_t level, [[maybe_unused]] std::string_view password, [[maybe_unused]] std::string_view refusal) { return {}; }
