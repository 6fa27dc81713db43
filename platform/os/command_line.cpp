/*
 * Splits a Windows command-line text into arguments and quotes single arguments so that the
 * splitter gives them back. CommandLineToArgv takes the program name with no escape rules, then
 * scans each further argument character by character, counting the backslashes since the last
 * other character and the quotes of the current run to decide what a quote means; quoteArgument
 * writes the inverse.
 */
#include "platform/os/command_line.h"

namespace os {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> CommandLineToArgv(std::string_view s) {
    std::vector<std::string> args;
    if (s.empty()) return args;
    size_t i = 0;
    // The program name: no escapes at all.
    std::string first;
    // A quoted program name ends at the next quote; without a closing quote it takes the rest of
    // the text.
    if (i < s.size() && s[i] == '"') {
        size_t close = s.find('"', i + 1);
        first = std::string(s.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        i = close == std::string_view::npos ? s.size() : close + 1;
    } else {
        while (i < s.size() && !isBlank(s[i])) first += s[i++];
    }
    // A text starting with a blank pushes an empty program name here, since the loop above stopped
    // at once.
    args.push_back(std::move(first));

    while (true) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i >= s.size()) break;
        std::string arg;
        int quotes = 0;  // 1 inside quotes; counts the quotes of the current run
        size_t backslashes = 0;
        while (i < s.size()) {
            char c = s[i];
            if (isBlank(c) && quotes == 0) break;
            // Backslashes are kept as they come; only a following quote decides how many stay.
            if (c == '\\') {
                arg += c;
                ++backslashes;
                ++i;
                continue;
            }
            if (c != '"') {
                arg += c;
                backslashes = 0;
                ++i;
                continue;
            }
            // Odd count: with three backslashes before a quote, 3 / 2 + 1 = 2 characters are cut,
            // leaving one backslash, then the quote is added.
            if (backslashes % 2 == 1) {
                // An escaped quote: half the backslashes and the quote itself.
                arg.resize(arg.size() - backslashes / 2 - 1);
                arg += '"';
                backslashes = 0;
                ++i;
                continue;
            }
            // Even count: half the backslashes are cut and the quote opens or closes quoting.
            arg.resize(arg.size() - backslashes / 2);
            backslashes = 0;
            ++quotes;
            ++i;
            // Within a run the count climbs from 1 or 2; reaching 3 adds a literal quote and
            // leaves quoting, so "a""b" gives a"b. A count of 2 after the run means the run closed
            // quoting.
            while (i < s.size() && s[i] == '"') {
                if (++quotes == 3) {
                    arg += '"';
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
        }
        // Pushed even when empty, so "" gives an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string quoteArgument(std::string_view arg) {
    // Plain arguments stay unquoted; an empty one must be quoted to survive splitting.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled and one more escapes the quote; elsewhere
            // they stay as they are.
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace os
