/*
 * Builds the engine's standard class table by registering the test, file-system and table classes
 * into one table.
 */
#include "engine/class_table.h"

#include "engine/file_system_class.h"
#include "engine/table_server.h"

namespace engine {

ClassTable standardClasses() {
    ClassTable table;
    addTestClasses(table);
    addFileSystemClass(table);
    addTableClasses(table);
    return table;
}

}  // namespace engine
