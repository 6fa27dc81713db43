#include "engine/class_table.h"

namespace engine {

ClassTable standardClasses() {
    ClassTable table;
    addTestClasses(table);
    return table;
}

}  // namespace engine
