// The database class library: DataServer, FieldSpec, DataField and DbError (see
// their headers), with the field-position function. The classes are defined once
// when the platform library loads; calling this again does nothing. Thread-safe.
#pragma once

namespace db {

void registerDatabaseClasses();

}  // namespace db
