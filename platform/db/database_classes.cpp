/*
 * Registers the hyperlabel class and the database classes. A namespace-scope initializer calls
 * this while the library's statics are initialized.
 */
#include "platform/db/database_classes.h"

#include "platform/db/data_field.h"
#include "platform/db/data_server.h"
#include "platform/db/db_error.h"
#include "platform/db/field_format.h"
#include "platform/os/hyper_label.h"

namespace db {
namespace {

const bool registeredAtLoad = (registerDatabaseClasses(), true);

}  // namespace

void registerDatabaseClasses() {
    os::registerHyperLabelClass();
    registerDataServerClass();
    registerFieldSpecClass();
    registerDataFieldClass();
    registerDbErrorClass();
}

}  // namespace db
