// Runtime settings: the numbered Set(n) table (process-wide, synchronised) and
// typed accessors for the ones the runtime itself uses. Numbers 1-99 are the
// classic xBase numbers (the remote driver sends several to the server); the
// others are this runtime's own.
#pragma once
#include <cstdint>
#include <string>

#include "platform/runtime/usual.h"

namespace rt {

enum SetNumber : int {
    SET_EXACT = 1,
    SET_FIXED = 2,
    SET_DECIMALS = 3,
    SET_DATEFORMAT = 4,
    SET_EPOCH = 5,
    SET_PATH = 6,
    SET_DEFAULT = 7,
    SET_EXCLUSIVE = 8,
    SET_SOFTSEEK = 9,
    SET_UNIQUE = 10,
    SET_DELETED = 11,
    SET_DIGITS = 39,
    SET_HPLOCKING = 41,
    SET_ANSI = 44,
    SET_LOCKTRIES = 46,
    SET_COLLATION = 98,   // 1 Windows, 2 binary, other Clipper
    SET_INTL = 99,        // 1 Windows, 2 binary, other Clipper
    SET_CENTURY = 100,
    SET_TIMESEP = 101,    // string, ":"
    SET_AMPM = 102,       // logic: 12-hour clock
    SET_AMEXT = 103,      // "AM"
    SET_AUTOOPEN = 104,   // open a table's production index with it; TRUE
    SET_PMEXT = 105,      // "PM"
    SET_DECIMALSEP = 106, // string, "."
    SET_THOUSANDSEP = 107,// string, ","
    SET_DEFAULTRDD = 108, // string, "DBFCDX"
    SET_AUTOORDER = 109,  // order number made active on auto-open, 0
    SET_DATECOUNTRY = 110,
    SET_COUNT = 128,
};

// Answers the current value; with a non-NIL value also sets it (answering the old).
Usual Set(int number);
Usual Set(int number, const Usual& value);
// Restores every setting to its default (tests).
void resetSettings();

// Typed accessors.
bool setExact();
bool setDeleted();
bool setSoftSeek();
bool setExclusive();
bool setCentury();
bool setFixed();
int setDecimals();
int setDigits();
int setEpoch();
std::string setDateFormat();   // "MM/DD/YYYY" style, upper case
std::string setDefaultPath();
bool setAmPm();                 // 12-hour time texts
std::string setTimeSep();       // ":"
std::string setAmExt();         // "AM"
std::string setPmExt();         // "PM"
std::string setDecimalSep();    // "."
std::string setThousandSep();   // ","
std::string setDefaultRdd();
bool setAutoOpen();

// A thread's own SET DELETED, for a server that serves the tables of several
// clients in one process: while a scope lives, setDeleted() on its thread
// answers the scope's value whatever the process-wide setting. Scopes nest.
class ThreadDeletedScope {
public:
    explicit ThreadDeletedScope(bool on);
    ~ThreadDeletedScope();
    ThreadDeletedScope(const ThreadDeletedScope&) = delete;
    ThreadDeletedScope& operator=(const ThreadDeletedScope&) = delete;

private:
    int8_t previous_;
};

}  // namespace rt
