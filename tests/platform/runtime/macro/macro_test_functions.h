// The few standard functions the macro compiler's tests and benchmarks call by name
// (UPPER, STR, DTOS, SUBSTR, LEN, EVAL) plus SETREF for by-reference arguments,
// registered under the module "MacroTest". A by-name call reaches the first
// registration, so the runtime's own functions take over when they are loaded;
// these behave the same for the values the tests use.
#pragma once
#include <cstdint>
#include <string>

namespace macrotest {

// Registers once per process; thread-safe.
void registerMacroTestFunctions();

// Julian day number of a date, and its YYYYMMDD text.
int32_t julian(int year, int month, int day);
std::string dtos(int32_t julianDay);

}  // namespace macrotest
