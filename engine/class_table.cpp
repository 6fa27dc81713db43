#include "engine/class_table.h"

#include "engine/file_system_class.h"

namespace engine {

ClassTable standardClasses() {
    ClassTable table;
    addTestClasses(table);
    addFileSystemClass(table);
    return table;
}

}  // namespace engine
