/*
 * Supplies the stderr log writer and the standard class table built from the test, file-system and
 * table classes.
 */
#include "engine/server/config.h"

#include <cstdio>

#include "engine/classes/file_system_class.h"
#include "engine/classes/table_space.h"

namespace engine {

void logToStderr(std::string_view line) {
    std::string text = "zor-engine: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

ClassTable standardClasses() {
    ClassTable table;
    addTestClasses(table);
    addFileSystemClass(table);
    addTableClasses(table);
    return table;
}

}  // namespace engine
