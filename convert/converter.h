// The converter's one run: the title and questions on the local console, the
// old accounts copied into a new account file in the current directory, each
// name shown as it goes. Every way out ends the program (exit code 0, or the
// run-time error of a file error during the copy).
#pragma once

[[noreturn]] void runConverter();
