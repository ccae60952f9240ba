/*
 * Keeps a bank record at namespace scope for the functions below.
 */
#include "bank/time_bank_state.h"

TimeBankState timeBank;

void resetTimeBankState() { timeBank = TimeBankState{}; }

FileSystem& bankFiles() { return *timeBank.files; }
