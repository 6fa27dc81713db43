// The script object code (".VOX" files): a printable, recursive sequence of typed
// elements, each introduced by one upper-case letter. Counts and widths are
// numbers written right-aligned and blank-padded to a fixed width. Only the
// object code writer and reader include this header.
#pragma once
#include <cstddef>

namespace lumcdx::script::vox {

inline constexpr char kArray = 'A';    // count, then the elements in order
inline constexpr char kString = 'C';   // length, then exactly that many bytes
inline constexpr char kDate = 'D';     // "YYYYMMDD"
inline constexpr char kNumber = 'N';   // width of the text, then the number's text
inline constexpr char kLogic = 'L';    // one of kTrue / kFalse

inline constexpr char kTrue = 'T';
inline constexpr char kFalse = 'F';

inline constexpr size_t kCountWidth = 5;        // array counts and string lengths
inline constexpr size_t kNumberWidthWidth = 2;  // the width field of a number
inline constexpr size_t kDateWidth = 8;
inline constexpr long kMaxCount = 99999;        // the most a 5-character field holds
inline constexpr long kMaxNumberWidth = 99;

// Arrays nest no deeper than this when read back; deeper nesting is damage.
inline constexpr int kMaxDepth = 16;

// A text element that begins with this character is read as a codeblock.
inline constexpr char kBlockMark = '{';

}  // namespace lumcdx::script::vox
