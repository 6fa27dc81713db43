// The files that the report functions hand to the report engine, created
// exclusively (O_EXCL, mode 0600) so that no other process can put a file or a
// link in their place: images go into a private folder of the process, made once
// (mkdtemp) in the system's temporary folder; QR pictures into the host's
// temporary folder. Nothing is ever erased to make room. Module state: the image
// folder, for the life of the process; one caller at a time.
#pragma once
#include <string>
#include <string_view>

namespace reportext {

// The image folder with a trailing "/", made on first use and again when it has
// gone; "" while it cannot be made (the next call tries again; the files then go
// to the working directory).
std::string imageFolder();

// Writes the bytes to a new file named stem + extension in the folder, or
// stem + "_" + n + extension when that name is taken. Answers the full path, or ""
// (leaving no file) when it cannot.
std::string writeNewFile(const std::string& folder, const std::string& stem, std::string_view extension,
                         std::string_view bytes);

// Writes the bytes to a new file named base + six unique characters + extension,
// base being a path whose folder exists. Answers the unique characters, or "".
std::string writeUniqueFile(const std::string& base, std::string_view extension, std::string_view bytes);

}  // namespace reportext
